// SPDX-License-Identifier: MIT
// Register map and bit fields of the ADXL345 three-axis accelerometer, shared by
// the library, the simulated sensor, the Utility and the command-line tool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::adxl345 {

inline constexpr uint8_t kDeviceAddress = 0x1D;  // 7-bit, ALT ADDRESS pin high
inline constexpr uint8_t kDeviceId = 0xE5;       // DEVID, octal 345

// Register addresses.
inline constexpr uint8_t kRegDevId = 0x00;
inline constexpr uint8_t kRegReservedFirst = 0x01;
inline constexpr uint8_t kRegReservedLast = 0x1C;
inline constexpr uint8_t kRegThreshTap = 0x1D;
inline constexpr uint8_t kRegOfsX = 0x1E;
inline constexpr uint8_t kRegOfsY = 0x1F;
inline constexpr uint8_t kRegOfsZ = 0x20;
inline constexpr uint8_t kRegDur = 0x21;
inline constexpr uint8_t kRegLatent = 0x22;
inline constexpr uint8_t kRegWindow = 0x23;
inline constexpr uint8_t kRegThreshAct = 0x24;
inline constexpr uint8_t kRegThreshInact = 0x25;
inline constexpr uint8_t kRegTimeInact = 0x26;
inline constexpr uint8_t kRegActInactCtl = 0x27;
inline constexpr uint8_t kRegThreshFf = 0x28;
inline constexpr uint8_t kRegTimeFf = 0x29;
inline constexpr uint8_t kRegTapAxes = 0x2A;
inline constexpr uint8_t kRegActTapStatus = 0x2B;
inline constexpr uint8_t kRegBwRate = 0x2C;
inline constexpr uint8_t kRegPowerCtl = 0x2D;
inline constexpr uint8_t kRegIntEnable = 0x2E;
inline constexpr uint8_t kRegIntMap = 0x2F;
inline constexpr uint8_t kRegIntSource = 0x30;
inline constexpr uint8_t kRegDataFormat = 0x31;
inline constexpr uint8_t kRegDataX0 = 0x32;
inline constexpr uint8_t kRegDataX1 = 0x33;
inline constexpr uint8_t kRegDataY0 = 0x34;
inline constexpr uint8_t kRegDataY1 = 0x35;
inline constexpr uint8_t kRegDataZ0 = 0x36;
inline constexpr uint8_t kRegDataZ1 = 0x37;
inline constexpr uint8_t kRegFifoCtl = 0x38;
inline constexpr uint8_t kRegFifoStatus = 0x39;
inline constexpr uint8_t kRegLast = kRegFifoStatus;

// Reset values that are not zero.
inline constexpr uint8_t kBwRateReset = 0x0A;     // 100 Hz
inline constexpr uint8_t kIntSourceReset = 0x02;  // watermark: empty FIFO, zero samples

// Who may touch an address. Unmapped addresses lie beyond the map: nothing is
// known of them, so they are neither refused nor stored.
enum class Access : uint8_t { kReserved, kReadOnly, kReadWrite, kUnmapped };

struct Register {
  uint8_t address;
  std::string_view name;  // as the register list shows it
  Access access;
  uint8_t reset;
};

// Every register of the map, once: the library's access rule, the model's
// register file and the catalogue's type column all derive from this table.
inline constexpr std::array<Register, 30> kRegisters{{
    {kRegDevId, "DEVID", Access::kReadOnly, kDeviceId},
    {kRegThreshTap, "THRESH_TAP", Access::kReadWrite, 0},
    {kRegOfsX, "OFSX", Access::kReadWrite, 0},
    {kRegOfsY, "OFSY", Access::kReadWrite, 0},
    {kRegOfsZ, "OFSZ", Access::kReadWrite, 0},
    {kRegDur, "DUR", Access::kReadWrite, 0},
    {kRegLatent, "Latent", Access::kReadWrite, 0},
    {kRegWindow, "Window", Access::kReadWrite, 0},
    {kRegThreshAct, "THRESH_ACT", Access::kReadWrite, 0},
    {kRegThreshInact, "THRESH_INACT", Access::kReadWrite, 0},
    {kRegTimeInact, "TIME_INACT", Access::kReadWrite, 0},
    {kRegActInactCtl, "ACT_INACT_CTL", Access::kReadWrite, 0},
    {kRegThreshFf, "THRESH_FF", Access::kReadWrite, 0},
    {kRegTimeFf, "TIME_FF", Access::kReadWrite, 0},
    {kRegTapAxes, "TAP_AXES", Access::kReadWrite, 0},
    {kRegActTapStatus, "ACT_TAP_STATUS", Access::kReadOnly, 0},
    {kRegBwRate, "BW_RATE", Access::kReadWrite, kBwRateReset},
    {kRegPowerCtl, "POWER_CTL", Access::kReadWrite, 0},
    {kRegIntEnable, "INT_ENABLE", Access::kReadWrite, 0},
    {kRegIntMap, "INT_MAP", Access::kReadWrite, 0},
    {kRegIntSource, "INT_SOURCE", Access::kReadOnly, kIntSourceReset},
    {kRegDataFormat, "DATA_FORMAT", Access::kReadWrite, 0},
    {kRegDataX0, "DATAX0", Access::kReadOnly, 0},
    {kRegDataX1, "DATAX1", Access::kReadOnly, 0},
    {kRegDataY0, "DATAY0", Access::kReadOnly, 0},
    {kRegDataY1, "DATAY1", Access::kReadOnly, 0},
    {kRegDataZ0, "DATAZ0", Access::kReadOnly, 0},
    {kRegDataZ1, "DATAZ1", Access::kReadOnly, 0},
    {kRegFifoCtl, "FIFO_CTL", Access::kReadWrite, 0},
    {kRegFifoStatus, "FIFO_STATUS", Access::kReadOnly, 0},
}};

static_assert(kRegisters.size() ==
              kRegLast + 1 - (kRegReservedLast - kRegReservedFirst + 1));  // one entry per address

// The table entry of a mapped register; null for the reserved range and
// addresses beyond the map.
constexpr const Register* Find(uint8_t address) {
  for (const Register& reg : kRegisters) {
    if (reg.address == address) return &reg;
  }
  return nullptr;
}

constexpr Access AccessOf(uint8_t address) {
  if (address >= kRegReservedFirst && address <= kRegReservedLast) return Access::kReserved;
  const Register* reg = Find(address);
  return reg ? reg->access : Access::kUnmapped;
}

constexpr bool Writable(uint8_t address) { return AccessOf(address) == Access::kReadWrite; }

// Power-on contents; reserved and unmapped addresses read 0.
constexpr uint8_t ResetValue(uint8_t address) {
  const Register* reg = Find(address);
  return reg ? reg->reset : 0;
}

// ACT_INACT_CTL, TAP_AXES, ACT_TAP_STATUS: X/Y/Z bits in groups of three.
inline constexpr uint8_t kAxisBitX = 0x04;
inline constexpr uint8_t kAxisBitY = 0x02;
inline constexpr uint8_t kAxisBitZ = 0x01;
inline constexpr uint8_t kTapAxesMask = kAxisBitX | kAxisBitY | kAxisBitZ;  // one group
inline constexpr int kActivityAxesShift = 4;                                // activity group in bits 6:4
inline constexpr uint8_t kActInactCtlActAc = 0x80;
inline constexpr uint8_t kActInactCtlInactAc = 0x08;
inline constexpr uint8_t kTapAxesSuppress = 0x08;
inline constexpr uint8_t kActTapStatusAsleep = 0x08;

// The functions' thresholds (THRESH_TAP, THRESH_ACT, THRESH_INACT, THRESH_FF)
// and times.
inline constexpr double kThresholdGPerCount = 0.0625;
inline constexpr double kDurSPerCount = 625e-6;      // DUR; 0 turns taps off
inline constexpr double kLatentSPerCount = 1.25e-3;  // LATENT and WINDOW; 0 turns double taps off
inline constexpr double kTimeInactSPerCount = 1.0;   // TIME_INACT
inline constexpr double kTimeFfSPerCount = 5e-3;     // TIME_FF

// BW_RATE.
inline constexpr uint8_t kBwRateLowPower = 0x10;
inline constexpr uint8_t kBwRateRateMask = 0x0F;
inline constexpr uint8_t kRate100Hz = 0x0A;
inline constexpr uint8_t kRate400Hz = 0x0C;
inline constexpr uint8_t kRate800Hz = 0x0D;
inline constexpr uint8_t kRate1600Hz = 0x0E;  // from here up the LSB reads 0 in some modes
inline constexpr uint8_t kRate3200Hz = 0x0F;
inline constexpr double kRateCodeUnitHz = 0.09765625;  // ODR = unit * 2^code

// POWER_CTL.
inline constexpr uint8_t kPowerCtlLink = 0x20;
inline constexpr uint8_t kPowerCtlAutoSleep = 0x10;
inline constexpr uint8_t kPowerCtlMeasure = 0x08;
inline constexpr uint8_t kPowerCtlSleep = 0x04;
inline constexpr uint8_t kPowerCtlWakeupMask = 0x03;

// INT_ENABLE / INT_MAP / INT_SOURCE.
inline constexpr uint8_t kIntDataReady = 0x80;
inline constexpr uint8_t kIntSingleTap = 0x40;
inline constexpr uint8_t kIntDoubleTap = 0x20;
inline constexpr uint8_t kIntActivity = 0x10;
inline constexpr uint8_t kIntInactivity = 0x08;
inline constexpr uint8_t kIntFreeFall = 0x04;
inline constexpr uint8_t kIntWatermark = 0x02;
inline constexpr uint8_t kIntOverrun = 0x01;
// The events the part latches until INT_SOURCE is read; the other bits tell
// the FIFO's state as it is.
inline constexpr uint8_t kIntLatchedEvents =
    kIntSingleTap | kIntDoubleTap | kIntActivity | kIntInactivity | kIntFreeFall;
// The events by name, as the tool reports them and the simulated motions
// name their causes: one spelling each.
struct EventName {
  uint8_t bit;
  std::string_view name;
};
inline constexpr std::array<EventName, 5> kEventNames = {{{kIntSingleTap, "tap"},
                                                          {kIntDoubleTap, "double-tap"},
                                                          {kIntActivity, "activity"},
                                                          {kIntInactivity, "inactivity"},
                                                          {kIntFreeFall, "freefall"}}};
constexpr std::string_view EventNameOf(uint8_t bit) {
  for (const EventName& event : kEventNames) {
    if (event.bit == bit) return event.name;
  }
  return {};
}

// Whether ACT_TAP_STATUS, read just before INT_SOURCE, missed the axes of
// the taps or activity INT_SOURCE then latched: the part latched them
// between the two reads, and a second read of the status names them.
constexpr bool EventAxesMissed(uint8_t int_source, uint8_t act_tap_status) {
  const bool tap =
      (int_source & (kIntSingleTap | kIntDoubleTap)) != 0 && (act_tap_status & kTapAxesMask) == 0;
  const bool activity =
      (int_source & kIntActivity) != 0 && ((act_tap_status >> kActivityAxesShift) & kTapAxesMask) == 0;
  return tap || activity;
}

// The axes ACT_TAP_STATUS names for an event of `bit`, read before
// INT_SOURCE: "x", "xz"; empty for the events it names none for.
inline std::string EventAxes(uint8_t bit, uint8_t act_tap_status) {
  uint8_t axes = 0;
  if (bit == kIntSingleTap || bit == kIntDoubleTap) axes = act_tap_status & kTapAxesMask;
  if (bit == kIntActivity) axes = (act_tap_status >> kActivityAxesShift) & kTapAxesMask;
  std::string text;
  if (axes & kAxisBitX) text += 'x';
  if (axes & kAxisBitY) text += 'y';
  if (axes & kAxisBitZ) text += 'z';
  return text;
}

// DATA_FORMAT.
inline constexpr uint8_t kDataFormatSelfTest = 0x80;
inline constexpr uint8_t kDataFormatSpi3Wire = 0x40;
inline constexpr uint8_t kDataFormatIntInvert = 0x20;
inline constexpr uint8_t kDataFormatFullRes = 0x08;
inline constexpr uint8_t kDataFormatJustify = 0x04;    // 1 = left (MSB) justified
inline constexpr uint8_t kDataFormatRangeMask = 0x03;  // 0..3 = +-2, 4, 8, 16 g
inline constexpr uint8_t kDataFormatRange16g = 0x03;
// How the part is wired to its host (interrupt polarity, SPI mode): a change
// of range or resolution keeps these bits.
inline constexpr uint8_t kDataFormatWiringBits = kDataFormatIntInvert | kDataFormatSpi3Wire;

// FIFO_CTL.
inline constexpr uint8_t kFifoModeMask = 0xC0;
inline constexpr uint8_t kFifoModeBypass = 0x00;
inline constexpr uint8_t kFifoModeFifo = 0x40;
inline constexpr uint8_t kFifoModeStream = 0x80;
inline constexpr uint8_t kFifoModeTrigger = 0xC0;
inline constexpr int kFifoModeShift = 6;
inline constexpr uint8_t kFifoTriggerInt2 = 0x20;
inline constexpr uint8_t kFifoSamplesMask = 0x1F;
inline constexpr int kFifoDepth = 32;
// What FIFO_STATUS counts when the FIFO is full: its entries and the output
// registers, which hold one more.
inline constexpr uint32_t kFifoCapacity = kFifoDepth + 1;

// FIFO_STATUS.
inline constexpr uint8_t kFifoStatusTriggered = 0x80;
inline constexpr uint8_t kFifoStatusEntriesMask = 0x3F;

// What a FIFO capture changes, put back in this order: measurement last.
inline constexpr std::array<uint8_t, 4> kCaptureRegisters = {kRegFifoCtl, kRegDataFormat, kRegBwRate,
                                                             kRegPowerCtl};

// What the event functions depend on: their thresholds and times, which
// events raise interrupts, and the rate and measurement they run at.
inline constexpr std::array<uint8_t, 15> kEventRegisters = {
    kRegIntEnable, kRegThreshTap,   kRegDur,       kRegLatent,      kRegWindow,
    kRegThreshAct, kRegThreshInact, kRegTimeInact, kRegActInactCtl, kRegThreshFf,
    kRegTimeFf,    kRegTapAxes,     kRegIntMap,    kRegBwRate,      kRegPowerCtl};

// What every sample and every event function sees besides those: the
// offsets added to each axis, and DATA_FORMAT's self-test force.
inline constexpr std::array<uint8_t, 3> kOffsetRegisters = {kRegOfsX, kRegOfsY, kRegOfsZ};

// Scales.
inline constexpr double kFullResCountsPerG = 256.0;     // 3.9 mg/LSB in every range
inline constexpr double kOffsetGPerCount = 1.0 / 64.0;  // OFSx: 15.6 mg/LSB
inline constexpr double kStandardGravity = 9.80665;     // m/s^2

// Self-test: the output change SELF_TEST causes, in counts at 256 counts per g
// (+-2 g 10-bit or full resolution) with a 2.5 V supply. Valid with
// LOW_POWER off at 100 to 800 Hz or 3200 Hz.
struct SelfTestLimit {
  int min, max;
};
inline constexpr SelfTestLimit kSelfTestLimits[3] = {{50, 540}, {-540, -50}, {75, 875}};  // X, Y, Z
inline constexpr double kSelfTestLimitsCountsPerG = 256.0;
// The force grows with the supply voltage; the limits scale by these factors.
struct SelfTestSupplyFactor {
  double supply_v, xy, z;
};
inline constexpr SelfTestSupplyFactor kSelfTestSupplyFactors[] = {
    {2.0, 0.64, 0.8}, {2.5, 1.0, 1.0}, {3.3, 1.77, 1.47}, {3.6, 2.11, 1.69}};
inline constexpr double kSelfTestDefaultSupplyV = 2.5;

// Counts per g of the right-justified output for a DATA_FORMAT value.
constexpr double CountsPerG(uint8_t data_format) {
  if (data_format & kDataFormatFullRes) return kFullResCountsPerG;
  return kFullResCountsPerG / static_cast<double>(1 << (data_format & kDataFormatRangeMask));
}

// Bits of the output word a DATA_FORMAT value gives: 10, or 10 to 13 in full
// resolution (one more per range step); the rest is sign or zero.
inline constexpr int kTenBitWidth = 10;
constexpr int OutputWidth(uint8_t data_format) {
  return (data_format & kDataFormatFullRes) ? kTenBitWidth + (data_format & kDataFormatRangeMask)
                                            : kTenBitWidth;
}

// Registers whose reading changes the sensor: INT_SOURCE clears latched
// events, and a read of the data registers pops a FIFO entry.
constexpr bool ReadChangesState(uint8_t reg) {
  return reg == kRegIntSource || (reg >= kRegDataX0 && reg <= kRegDataZ1);
}

// Full-scale range in g (2, 4, 8 or 16).
constexpr int RangeG(uint8_t data_format) { return 2 << (data_format & kDataFormatRangeMask); }

// DATA_FORMAT's range bits for a range in g (2, 4, 8 or 16).
constexpr uint8_t RangeCode(int range_g) {
  uint8_t code = 0;
  while (code < kDataFormatRangeMask && RangeG(code) < range_g) ++code;
  return code;
}

// Output data rate in Hz for a BW_RATE value.
constexpr double OutputRateHz(uint8_t bw_rate) {
  return kRateCodeUnitHz * static_cast<double>(1u << (bw_rate & kBwRateRateMask));
}

// DATA_FORMAT for right-justified counts in `range_g`, at 10 bits or in full
// resolution, keeping how the part is wired (`old_format`'s wiring bits).
constexpr uint8_t StreamFormat(uint8_t old_format, int range_g, bool full_resolution) {
  return static_cast<uint8_t>((old_format & kDataFormatWiringBits) | RangeCode(range_g) |
                              (full_resolution ? kDataFormatFullRes : 0));
}

// How a stream of samples is set up, register by register: standby while
// the settings change, the rate, the format, then, for a FIFO capture, bypass
// (which empties the FIFO) and its mode, and measurement last, which makes
// the first sample. The unused tail of `steps` is empty.
struct SetupStep {
  uint8_t reg = 0;
  uint8_t value = 0;
};
struct StreamSetup {
  std::array<SetupStep, 6> steps{};
  std::size_t count = 0;
  constexpr const SetupStep* begin() const { return steps.data(); }
  constexpr const SetupStep* end() const { return steps.data() + count; }
};
constexpr StreamSetup StreamSetupSteps(uint8_t rate_code, uint8_t format, std::optional<uint8_t> fifo_ctl) {
  StreamSetup setup;
  auto add = [&setup](uint8_t reg, uint8_t value) { setup.steps[setup.count++] = {reg, value}; };
  add(kRegPowerCtl, 0);
  add(kRegBwRate, rate_code);
  add(kRegDataFormat, format);
  if (fifo_ctl) {
    add(kRegFifoCtl, kFifoModeBypass);
    add(kRegFifoCtl, *fifo_ctl);
  }
  add(kRegPowerCtl, kPowerCtlMeasure);
  return setup;
}

// The event functions' settings, as register values (the scales above),
// and the usual starting values, the datasheet's and the kernel driver's:
// tap 3 g for at most 10 ms, a second within 20 to 100 ms; activity 1 g
// from rest; rest within 0.25 g for 5 s; free fall below 0.375 g for 100 ms.
struct EventSettings {
  uint8_t tap_threshold = 48;        // THRESH_TAP
  uint8_t tap_duration = 16;         // DUR
  uint8_t tap_latency = 16;          // LATENT
  uint8_t tap_window = 64;           // WINDOW
  uint8_t activity_threshold = 16;   // THRESH_ACT
  uint8_t inactivity_threshold = 4;  // THRESH_INACT
  uint8_t inactivity_time = 5;       // TIME_INACT
  uint8_t freefall_threshold = 6;    // THRESH_FF
  uint8_t freefall_time = 20;        // TIME_FF
};
// Taps are shorter than DUR: 400 Hz samples a 10 ms tap four times.
inline constexpr uint8_t kEventsRate = kRate400Hz;
// Activity and inactivity against the part's own rest (ac), so that gravity
// on an axis is no activity, on every axis.
inline constexpr uint8_t kActInactAllAxesAc = static_cast<uint8_t>(
    kActInactCtlActAc | (kTapAxesMask << kActivityAxesShift) | kActInactCtlInactAc | kTapAxesMask);
// The functions' registers as `settings` set them, taps on every axis; the
// rate, INT_ENABLE and measurement are the caller's.
constexpr std::array<SetupStep, 11> EventSetupSteps(const EventSettings& s) {
  return {{{kRegThreshTap, s.tap_threshold},
           {kRegDur, s.tap_duration},
           {kRegLatent, s.tap_latency},
           {kRegWindow, s.tap_window},
           {kRegThreshAct, s.activity_threshold},
           {kRegThreshInact, s.inactivity_threshold},
           {kRegTimeInact, s.inactivity_time},
           {kRegThreshFf, s.freefall_threshold},
           {kRegTimeFf, s.freefall_time},
           {kRegTapAxes, kTapAxesMask},
           {kRegActInactCtl, kActInactAllAxesAc}}};
}

}  // namespace kestrane::adxl345
