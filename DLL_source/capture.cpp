// SPDX-License-Identifier: MIT
// The capture engine: the sensor's FIFO in stream mode, emptied by polling,
// one I2C block read of the six data bytes per entry (a shorter read would
// pop the entry and lose the rest of it).
#include "capture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "bus_wait.h"
#include "piix4_smbus.h"
#include "platform.h"
#include "port_binding.h"
#include "route.h"
#include "sample_clock.h"
#include "smbus_host.h"

namespace {

using namespace kestrane::adxl345;
namespace smbus = kestrane::smbus;

constexpr int kDataBytes = 6;
constexpr uint8_t kHighestRateCode = kBwRateRateMask;
// Half the FIFO: the watermark flag says it is time to read.
constexpr uint8_t kWatermark = kFifoDepth / 2;
constexpr double kUsPerSecond = 1e6;
// A change of the range keeps the count of samples: the settings are read
// back this often too.
constexpr double kSettingsCheckUs = 1e6;

constexpr auto kBorrowed = kCaptureRegisters;

struct Capture {
  bool running = false;
  std::array<uint8_t, kBorrowed.size()> saved{};
  std::array<uint8_t, kBorrowed.size()> set{};  // what the capture wrote, for its check
  double rate_hz = 0;
  double g_per_count = 0;
  // Where the samples fall in time, learnt from the FIFO's counts.
  std::optional<kestrane::capture::SampleClock> clock;
  // The wall clock less the monotonic one, read once at the start: a step of
  // the system clock during the capture bends none of its times.
  double wall_minus_monotonic_us = 0;
  double settings_checked_us = 0;  // when the settings were last read back
  uint64_t next_n = 0;
  uint64_t lost = 0;
  uint32_t highest_fill = 0;
  uint8_t unseen_events = 0;  // cleared by the engine's reads of INT_SOURCE, for G_Sensor_Read
  // The FIFO's last count, when it was read, and the entries taken since. A
  // call that finds entries of it waiting takes them without counting again:
  // a caller that moves one sample a call (and the bus to others between)
  // pays for no status reads but the ones it would pay for anyway.
  struct Look {
    double entries = 0;
    uint64_t at_us = 0;
    uint32_t taken = 0;
    uint32_t waiting = 0;  // of its entries, not taken yet
    bool overran = false;  // it found the FIFO overrun: the first entry taken after it is placed
  } look;
};
Capture g_capture;

bool ValidRange(uint8_t range_g) { return range_g == 2 || range_g == 4 || range_g == 8 || range_g == 16; }

int ReadRegister(uint8_t reg, uint8_t* value) { return smbus::ReadByteData(kDeviceAddress, reg, value); }
int WriteRegister(uint8_t reg, uint8_t value) { return smbus::WriteByteData(kDeviceAddress, reg, value); }

// Every register back, even after one fails; the first failure is returned.
int PutBack() {
  int first_failure = KESTRANE_OK;
  for (size_t i = 0; i < kBorrowed.size(); ++i) {
    const int result = WriteRegister(kBorrowed[i], g_capture.saved[i]);
    if (first_failure == KESTRANE_OK) first_failure = result;
  }
  g_capture.running = false;
  return first_failure;
}

int16_t Word(const uint8_t* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}

// Another program's change of what the capture set would make its samples
// come slower, not at all, or in another scale than it says.
int CheckSettings(double now_us) {
  g_capture.settings_checked_us = now_us;
  for (size_t i = 0; i < kBorrowed.size(); ++i) {
    uint8_t value = 0;
    if (const int result = ReadRegister(kBorrowed[i], &value); result != KESTRANE_OK) return result;
    if (value != g_capture.set[i]) return KESTRANE_DISTURBED;
  }
  return KESTRANE_OK;
}

// Samples the rate promised that did not come: another program changed the
// capture's settings (the capture must stop), or read the data registers
// (the samples it took are lost, and the index skips them).
int TellShortfall(double now_us, uint64_t missing) {
  if (const int result = CheckSettings(now_us); result != KESTRANE_OK) return result;
  g_capture.lost += missing;
  g_capture.next_n += missing;
  return KESTRANE_OK;
}

// Weighs the FIFO's count, taken between `before_us` and `after_us`, against
// the sensor's clock: samples another reader took show as a count short of
// what the time says.
int CheckCount(double before_us, double after_us, uint32_t entries) {
  auto& clock = *g_capture.clock;
  const uint64_t missing = clock.Missing(g_capture.next_n + entries, before_us);
  if (missing > 0) {
    if (const int result = TellShortfall(before_us, missing); result != KESTRANE_OK) return result;
  }
  clock.Count(g_capture.next_n + entries, before_us, after_us);
  // An overrun's gap may prove larger than placed: the index skips the rest.
  const uint64_t correction = clock.TakeCorrection();
  g_capture.lost += correction;
  g_capture.next_n += correction;
  return KESTRANE_OK;
}

// An overrun's gap the sensor's clock could not yet size to the sample: one
// more count of the FIFO, later than the call's first, may, and the batch
// goes out with its indices raised as the count tells.
int CountTheGap(G_Sensor_Sample* samples, uint32_t moved) {
  const uint64_t from = g_capture.next_n;
  uint8_t status = 0;
  const auto before_us = static_cast<double>(kestrane::platform::MonotonicUs());
  if (const int result = ReadRegister(kRegFifoStatus, &status); result != KESTRANE_OK) return result;
  const auto after_us = static_cast<double>(kestrane::platform::MonotonicUs());
  const int result = CheckCount(before_us, after_us, status & kFifoStatusEntriesMask);
  for (uint32_t i = 0; i < moved; ++i) samples[i].n += g_capture.next_n - from;
  return result;
}

}  // namespace

namespace kestrane::capture {

void End() {
  if (g_capture.running && kestrane::EnsureBound()) PutBack();
  g_capture.running = false;
}

uint8_t TakeEvents() { return std::exchange(g_capture.unseen_events, 0); }

}  // namespace kestrane::capture

namespace kestrane::direct {

int CaptureStart(uint8_t rate, uint8_t range_g, int full_resolution) {
  if ((kestrane::HostFeatures() & KESTRANE_HOST_I2C_BLOCK_READ) == 0) return KESTRANE_NO_BLOCK_READ;
  Capture capture;
  for (size_t i = 0; i < kBorrowed.size(); ++i) {
    if (const int result = ReadRegister(kBorrowed[i], &capture.saved[i]); result != KESTRANE_OK)
      return result;
  }
  const uint8_t format = StreamFormat(capture.saved[1], range_g, full_resolution != 0);
  const StreamSetup steps = StreamSetupSteps(rate, format, kFifoModeStream | kWatermark);
  // What each register holds once the steps are done, for the capture's check.
  for (size_t i = 0; i < kBorrowed.size(); ++i) {
    for (const auto& [reg, value] : steps) {
      if (reg == kBorrowed[i]) capture.set[i] = value;
    }
  }
  capture.rate_hz = OutputRateHz(rate);
  capture.g_per_count = 1 / CountsPerG(format);
  capture.unseen_events = g_capture.unseen_events;
  g_capture = capture;
  g_capture.running = true;
  for (const auto& [reg, value] : steps) {
    // The sensor makes sample 0 once measurement starts, within its turn-on time.
    if (reg == kRegPowerCtl && value == kPowerCtlMeasure) {
      const auto now_us = static_cast<double>(kestrane::platform::MonotonicUs());
      g_capture.clock.emplace(g_capture.rate_hz, now_us);
      g_capture.wall_minus_monotonic_us = static_cast<double>(kestrane::platform::WallClockUs()) - now_us;
      g_capture.settings_checked_us = now_us;
    }
    if (const int result = WriteRegister(reg, value); result != KESTRANE_OK) {
      PutBack();
      return result;
    }
  }
  return KESTRANE_OK;
}

// Counts the FIFO (and latches the events): a fresh look, and whether it overran.
int Look() {
  uint8_t status = 0, sources = 0;
  const auto before_us = static_cast<double>(kestrane::platform::MonotonicUs());
  int result = ReadRegister(kRegFifoStatus, &status);
  const uint64_t status_us = kestrane::platform::MonotonicUs();
  if (result == KESTRANE_OK) result = ReadRegister(kRegIntSource, &sources);
  g_capture.unseen_events |= sources & kIntLatchedEvents;
  const uint32_t entries = status & kFifoStatusEntriesMask;
  const bool overran = (sources & kIntOverrun) != 0 && entries > 0;
  if (result == KESTRANE_OK && !overran)
    result = CheckCount(before_us, static_cast<double>(status_us), entries);
  if (result == KESTRANE_OK && before_us - g_capture.settings_checked_us > kSettingsCheckUs)
    result = CheckSettings(before_us);
  if (result != KESTRANE_OK) return result;
  g_capture.highest_fill = std::max(g_capture.highest_fill, entries);
  g_capture.look = {static_cast<double>(entries), status_us, 0, entries, overran};
  return KESTRANE_OK;
}

int CaptureRead(G_Sensor_Sample* samples, uint32_t max, uint32_t* count, G_Sensor_Capture_Info* info) {
  if (!g_capture.running) return KESTRANE_REFUSED;
  auto& look = g_capture.look;
  // While the FIFO has room, its reads may end a little late for less polling;
  // a FIFO past its watermark is emptied as fast as the bus goes, and while
  // an overrun's gap is open its counts are timed as closely as they can be.
  std::optional<kestrane::bus_wait::Unhurried> unhurried;
  if (!g_capture.clock->GapOpen()) unhurried.emplace();
  // An overrun's gap is sized by counts: while it is open every call counts.
  if (look.waiting == 0 || g_capture.clock->GapOpen()) {
    if (const int result = Look(); result != KESTRANE_OK) {
      PutBack();
      return result;
    }
  }
  if (look.waiting >= kWatermark) unhurried.reset();
  const uint32_t wanted = std::min(look.waiting, max);
  uint32_t moved = 0;
  // Had this process been stopped meanwhile, the FIFO may have overrun, and
  // a data read clears the flag that says so: the rest waits for a fresh
  // look, which reads the flag first. It may have overrun unseen only if
  // more arrived than there was room for.
  const auto may_have_overrun = [&](uint64_t now_us) {
    const double arrived =
        static_cast<double>(now_us - look.at_us) / kUsPerSecond * g_capture.clock->FastestRateHz();
    return look.entries + arrived - look.taken > kFifoCapacity;
  };
  int result = KESTRANE_OK;
  for (; moved < wanted; ++moved, ++look.taken, --look.waiting) {
    const uint64_t now_us = kestrane::platform::MonotonicUs();
    // The FIFO overran, so it is full until this read takes an entry; a
    // look alone (`max` 0) leaves that to the call after it.
    const bool placing = moved == 0 && look.overran;
    if (!placing && may_have_overrun(now_us)) {
      look.waiting = 0;
      break;
    }
    uint8_t bytes[kDataBytes] = {};
    result = smbus::ReadI2cBlock(kDeviceAddress, kRegDataX0, bytes, kDataBytes);
    if (result != KESTRANE_OK) {
      PutBack();
      return result;
    }
    if (placing) {
      // The entry read is the oldest of the newest samples, whose newest
      // one's index follows from the sensor's clock; those before are lost.
      const uint64_t newest =
          g_capture.clock->Overran(g_capture.next_n + kFifoCapacity - 1, static_cast<double>(now_us),
                                   static_cast<double>(kestrane::platform::MonotonicUs()));
      const uint64_t oldest_held = newest + 1 - kFifoCapacity;
      g_capture.lost += oldest_held - g_capture.next_n;
      g_capture.next_n = oldest_held;
      look.entries = kFifoCapacity;
      look.at_us = now_us;
      look.overran = false;
    }
    samples[moved] = {g_capture.next_n++, Word(bytes), Word(bytes + 2), Word(bytes + 4), 0};
  }
  if (g_capture.clock->GapOpen() && !may_have_overrun(kestrane::platform::MonotonicUs()))
    result = CountTheGap(samples, moved);
  if (result != KESTRANE_OK) {
    PutBack();
    return result;
  }
  *count = moved;
  if (info != nullptr)
    *info = {g_capture.rate_hz, g_capture.g_per_count, g_capture.lost, g_capture.highest_fill, look.waiting};
  return KESTRANE_OK;
}

int CaptureClock(G_Sensor_Sample_Clock* clock) {
  if (!g_capture.running) return KESTRANE_REFUSED;
  const auto& fit = *g_capture.clock;
  const uint64_t n = fit.Pivot();
  const double monotonic_us = fit.TimeUs(n);
  *clock = {n, monotonic_us / kUsPerSecond, (monotonic_us + g_capture.wall_minus_monotonic_us) / kUsPerSecond,
            fit.RateHz(), g_capture.rate_hz};
  return KESTRANE_OK;
}

int CaptureStatus(uint64_t* lost, uint32_t* highest_fill) {
  *lost = g_capture.lost;
  *highest_fill = g_capture.highest_fill;
  return KESTRANE_OK;
}

int CaptureStop() {
  if (!g_capture.running) return KESTRANE_REFUSED;
  return PutBack();
}

}  // namespace kestrane::direct

extern "C" int G_Sensor_Capture_Start(uint8_t rate, uint8_t range_g, int full_resolution) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (g_capture.running || rate > kHighestRateCode || !ValidRange(range_g)) return KESTRANE_REFUSED;
  return kestrane::Route().capture_start(rate, range_g, full_resolution);
}

extern "C" int G_Sensor_Capture_Read(G_Sensor_Sample* samples, uint32_t max, uint32_t* count) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (samples == nullptr || count == nullptr) return KESTRANE_REFUSED;
  return kestrane::Route().capture_read(samples, max, count, nullptr);
}

extern "C" int G_Sensor_Capture_Read_Batch(G_Sensor_Sample* samples, uint32_t max, uint32_t* count,
                                           G_Sensor_Capture_Info* info) {
  const auto turn = kestrane::TakeTurn();
  if (info == nullptr) return KESTRANE_REFUSED;
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (samples == nullptr || count == nullptr) return KESTRANE_REFUSED;
  return kestrane::Route().capture_read(samples, max, count, info);
}

extern "C" int G_Sensor_Capture_Clock(G_Sensor_Sample_Clock* clock) {
  const auto turn = kestrane::TakeTurn();
  if (clock == nullptr) return KESTRANE_REFUSED;
  return kestrane::Route().capture_clock(clock);
}

extern "C" int G_Sensor_Capture_Status(uint64_t* lost, uint32_t* highest_fill) {
  const auto turn = kestrane::TakeTurn();
  if (lost == nullptr || highest_fill == nullptr) return KESTRANE_REFUSED;
  return kestrane::Route().capture_status(lost, highest_fill);
}

extern "C" int G_Sensor_Capture_Stop(void) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  return kestrane::Route().capture_stop();
}
