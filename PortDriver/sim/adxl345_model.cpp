// SPDX-License-Identifier: MIT
#include "adxl345_model.h"

#include <algorithm>
#include <cmath>

#include "adxl345.h"
#include "adxl345_events.h"

namespace kestrane::driver {

using namespace kestrane::adxl345;

namespace {

// Self-test force at 256 LSB/g, inside the datasheet's limits at VS = 2.5 V.
constexpr Acceleration kSelfTestShiftG{300.0 / 256, -300.0 / 256, 450.0 / 256};

// If the model falls far behind (a process that slept), older samples could
// never be seen anyway: the FIFO holds 32 plus the output registers.
constexpr uint64_t kMaxCatchUpSamples = kFifoDepth + 8;
// Every access reads the clock with the device locked, so a reading older
// than the device's own time is a clock that has restarted with the machine
// (a device kept in a file), not a process that read it early.
constexpr uint64_t kClockRestartNs = 1'000'000'000;
// Far beyond any acceleration the part could meet, yet safe to scale and round.
constexpr double kMostInputG = 1e6;

bool IsDataRegister(uint8_t reg) { return reg >= kRegDataX0 && reg <= kRegDataZ1; }

double OffsetG(uint8_t reg_value) { return static_cast<int8_t>(reg_value) * kOffsetGPerCount; }

uint8_t FifoMode(const Adxl345State& s) { return s.regs[kRegFifoCtl] & kFifoModeMask; }

// `rate_scale`: the part's own clock against its nominal rates (1.03 runs 3 % fast).
uint64_t SamplePeriodNs(const Adxl345State& s, double rate_scale) {
  return static_cast<uint64_t>(1e9 / (OutputRateHz(s.regs[kRegBwRate]) * rate_scale));
}

void ShowSample(Adxl345State& s, const Sample& sample) {
  const int16_t words[3] = {sample.x, sample.y, sample.z};
  for (int axis = 0; axis < 3; ++axis) {
    const auto word = static_cast<uint16_t>(words[axis]);
    s.regs[kRegDataX0 + 2 * axis] = static_cast<uint8_t>(word & 0xFF);
    s.regs[kRegDataX0 + 2 * axis + 1] = static_cast<uint8_t>(word >> 8);
  }
}

void FifoPush(Adxl345State& s, const Sample& sample) {
  s.fifo[(s.fifo_head + s.fifo_count) % kFifoCapacity] = sample;
  ++s.fifo_count;
}

void FifoPop(Adxl345State& s) {
  s.fifo_head = (s.fifo_head + 1) % kFifoCapacity;
  --s.fifo_count;
  ++s.fifo_taken;
}

// The counter motion's X `steps` samples after `x`, wrapping within the data
// format's signed range.
int32_t CounterAfter(int32_t x, uint64_t steps, uint8_t data_format) {
  const int64_t min = -(int64_t{1} << (OutputWidth(data_format) - 1));
  const auto span = uint64_t{1} << OutputWidth(data_format);
  const auto from =
      static_cast<uint64_t>(std::clamp<int64_t>(x, min, min + static_cast<int64_t>(span) - 1) - min);
  return static_cast<int32_t>(min + static_cast<int64_t>((from + steps) % span));
}

// The output word of a count in the data format: right-justified, or shifted
// to the top of the word.
int16_t Word(long count, uint8_t data_format) {
  const int left_shift = (data_format & kDataFormatJustify) ? 16 - OutputWidth(data_format) : 0;
  return static_cast<int16_t>(static_cast<uint16_t>(count * (1L << left_shift)));
}

// The counter motion's next sample, in counts: X one above the last, Y = -X, Z = 1 g.
Sample CounterSample(Adxl345State& s) {
  const uint8_t format = s.regs[kRegDataFormat];
  s.counter_x = CounterAfter(s.counter_x, 1, format);
  const long x = s.counter_x;
  const long max = (1L << (OutputWidth(format) - 1)) - 1;
  return {Word(x, format), Word(std::min(-x, max), format), Word(std::lround(CountsPerG(format)), format)};
}

// What the part feels at `t_ns`, offsets and self-test force included.
Acceleration Felt(const SimDevice& d, uint64_t t_ns, const Motion& motion) {
  const Adxl345State& s = d.sensor;
  Acceleration g;
  if (d.input.held) {
    g = d.input.g;
  } else {
    const uint64_t since_ns = t_ns >= s.measure_start_ns ? t_ns - s.measure_start_ns : 0;
    g = MotionAt(motion, t_ns, static_cast<double>(since_ns) / 1e9);
  }
  g.x += kSimulatedZeroGOffsetG.x + OffsetG(s.regs[kRegOfsX]);
  g.y += kSimulatedZeroGOffsetG.y + OffsetG(s.regs[kRegOfsY]);
  g.z += kSimulatedZeroGOffsetG.z + OffsetG(s.regs[kRegOfsZ]);
  if ((s.regs[kRegDataFormat] & kDataFormatSelfTest) && d.input.self_test_force) {
    g.x += kSelfTestShiftG.x;
    g.y += kSelfTestShiftG.y;
    g.z += kSelfTestShiftG.z;
  }
  return g;
}

void TakeSample(SimDevice& d, uint64_t t_ns, const Motion& motion) {
  Adxl345State& s = d.sensor;
  const bool counter = !d.input.held && motion.kind == Motion::Kind::kCounter;
  Sample sample;
  if (counter) {
    sample = CounterSample(s);  // counts, not a force: the functions have nothing to judge
  } else {
    const Acceleration g = Felt(d, t_ns, motion);
    DetectEvents(s.events, s.regs, g, t_ns);
    sample = Adxl345Model::Convert(g, s.regs[kRegDataFormat], s.regs[kRegBwRate]);
  }

  switch (FifoMode(s)) {
    case kFifoModeBypass:
      if (s.data_ready) s.overrun = 1;
      ShowSample(s, sample);
      s.data_ready = 1;
      return;
    case kFifoModeFifo:
      if (s.fifo_count >= kFifoCapacity) {
        s.overrun = 1;  // FIFO mode stops collecting when full
        return;
      }
      FifoPush(s, sample);
      break;
    default:  // stream and trigger keep the newest samples
      if (s.fifo_count >= kFifoCapacity) {
        FifoPop(s);
        s.overrun = 1;
      }
      FifoPush(s, sample);
      break;
  }
  ShowSample(s, s.fifo[s.fifo_head]);
}

// Brings the device to `now`, sample by sample. Of a long stretch nobody
// read, only the newest samples could ever be seen (the FIFO holds 32 and
// the output registers one); the older ones are passed over on the same time
// grid, and the counter motion counts them, so a reader sees the gap.
void CatchUp(SimDevice& d, uint64_t now, const Motion& motion, double rate_scale) {
  Adxl345State& s = d.sensor;
  if (!s.measuring) return;
  const uint64_t period = SamplePeriodNs(s, rate_scale);
  // A device kept from before a reboot counts from a clock that has restarted.
  if (s.next_sample_ns > now + period) s.next_sample_ns = now;
  if (now >= s.next_sample_ns + kMaxCatchUpSamples * period) {
    const uint64_t skipped = (now - s.next_sample_ns) / period - kMaxCatchUpSamples;
    s.next_sample_ns += skipped * period;
    if (motion.kind == Motion::Kind::kCounter && !d.input.held) {
      s.counter_x = CounterAfter(s.counter_x, skipped, s.regs[kRegDataFormat]);
    }
  }
  while (s.next_sample_ns <= now) {
    TakeSample(d, s.next_sample_ns, motion);
    s.next_sample_ns += period;
  }
}

// The device's time never goes back, whatever order processes took the lock in.
uint64_t Advance(Adxl345State& s, uint64_t now) {
  if (now < s.time_ns && s.time_ns - now < kClockRestartNs) return s.time_ns;
  s.time_ns = now;
  return now;
}

bool Flag(uint8_t value) { return value <= 1; }

bool Plausible(double g) { return std::isfinite(g) && std::abs(g) <= kMostInputG; }

void PopAfterDataRead(Adxl345State& s) {
  s.overrun = 0;
  if (FifoMode(s) == kFifoModeBypass) {
    s.data_ready = 0;
    return;
  }
  if (s.fifo_count > 0) FifoPop(s);
  if (s.fifo_count > 0) ShowSample(s, s.fifo[s.fifo_head]);
}

uint8_t IntSource(const Adxl345State& s) {
  const bool bypass = FifoMode(s) == kFifoModeBypass;
  const uint32_t entries = bypass ? 0 : s.fifo_count;
  uint8_t value = 0;
  if (bypass ? s.data_ready != 0 : entries > 0) value |= kIntDataReady;
  if (entries >= (s.regs[kRegFifoCtl] & kFifoSamplesMask)) value |= kIntWatermark;
  if (s.overrun) value |= kIntOverrun;
  return value | s.events.latched;
}

uint8_t ReadOne(const Adxl345State& s, uint8_t reg) {
  switch (reg) {
    case kRegIntSource:
      return IntSource(s);
    case kRegActTapStatus:
      return s.events.status;
    case kRegFifoStatus:
      return FifoMode(s) == kFifoModeBypass
                 ? 0
                 : static_cast<uint8_t>(std::min<uint32_t>(s.fifo_count, kFifoStatusEntriesMask));
    default:
      // Reserved and unmapped addresses acknowledge and read 0.
      return s.regs[reg];
  }
}

void WriteOne(SimDevice& d, uint8_t reg, uint8_t value, uint64_t now, const Motion& motion,
              double rate_scale) {
  if (!Writable(reg)) return;           // read-only, reserved and unmapped: ignored
  CatchUp(d, now, motion, rate_scale);  // samples up to now were taken with the old settings
  Adxl345State& s = d.sensor;
  const uint8_t old = s.regs[reg];
  s.regs[reg] = value;

  if (reg == kRegPowerCtl) {
    const bool measure = (value & kPowerCtlMeasure) != 0;
    if (measure && !s.measuring) {
      s.measuring = 1;
      s.next_sample_ns = now;
      s.measure_start_ns = now;
      RestartEvents(s.events);
      CatchUp(d, now, motion, rate_scale);
    } else if (!measure) {
      s.measuring = 0;  // the data registers keep their last values
    }
  } else if (reg == kRegFifoCtl && (value & kFifoModeMask) != (old & kFifoModeMask)) {
    s.fifo_head = s.fifo_count = 0;
  } else if (reg == kRegBwRate && s.measuring) {
    // The new rate counts from now: a faster one must not wait out the old period.
    s.next_sample_ns = std::min(s.next_sample_ns, now + SamplePeriodNs(s, rate_scale));
  }
}

}  // namespace

void PowerOn(Adxl345State& state) {
  state = Adxl345State{};
  for (size_t reg = 0; reg < state.regs.size(); ++reg)
    state.regs[reg] = ResetValue(static_cast<uint8_t>(reg));
}

std::string Unusable(const SimDevice& d) {
  const Adxl345State& s = d.sensor;
  if (s.fifo_head >= kFifoCapacity || s.fifo_count > kFifoCapacity) {
    return "holds FIFO position " + std::to_string(s.fifo_head) + " with " + std::to_string(s.fifo_count) +
           " entries, where " + std::to_string(kFifoCapacity) + " is the most";
  }
  if (!Flag(s.measuring) || !Flag(s.data_ready) || !Flag(s.overrun) || !Flag(d.input.held) ||
      !Flag(d.input.self_test_force) || !Flag(d.input.unplugged)) {
    return "holds a state flag other than 0 or 1";
  }
  // Only a write of POWER_CTL starts or stops measuring, so the two agree.
  if (s.measuring != ((s.regs[kRegPowerCtl] & kPowerCtlMeasure) != 0 ? 1 : 0)) {
    return "measures while POWER_CTL says standby, or the other way round";
  }
  if (!Plausible(d.input.g.x) || !Plausible(d.input.g.y) || !Plausible(d.input.g.z)) {
    return "holds an acceleration that is not a plausible number";
  }
  return UnusableEvents(s.events);
}

std::string Inconsistency(const SimDevice& d) {
  for (size_t reg = 0; reg < d.sensor.regs.size(); ++reg) {
    // Nothing ever writes these: the identity, the reserved and unmapped addresses.
    const auto address = static_cast<uint8_t>(reg);
    const Access access = AccessOf(address);
    const bool fixed = access == Access::kReserved || access == Access::kUnmapped || address == kRegDevId;
    if (fixed && d.sensor.regs[reg] != ResetValue(address)) {
      return "holds " + std::to_string(d.sensor.regs[reg]) + " at fixed register " + std::to_string(reg);
    }
  }
  return Unusable(d);
}

Adxl345Model::Adxl345Model(Clock& clock) : Adxl345Model(clock, MakePrivateStore()) {}

Adxl345Model::Adxl345Model(Clock& clock, std::shared_ptr<DeviceStore> store)
    : clock_(clock), store_(std::move(store)) {}

bool Adxl345Model::Reset() {
  return store_->Access([](SimDevice& d) { PowerOn(d.sensor); });
}

void Adxl345Model::SetAcceleration(std::optional<Acceleration> g) {
  store_->Access([&](SimDevice& d) {
    CatchUp(d, Advance(d.sensor, clock_.NowNs()), motion_,
            rate_scale_);  // samples up to now felt the old input
    d.input.held = g.has_value() ? 1 : 0;
    d.input.g = g.value_or(Acceleration{});
  });
}

void Adxl345Model::SetSelfTestForce(bool on) {
  store_->Access([&](SimDevice& d) {
    CatchUp(d, Advance(d.sensor, clock_.NowNs()), motion_, rate_scale_);
    d.input.self_test_force = on ? 1 : 0;
  });
}

void Adxl345Model::SetPlugged(bool plugged) {
  store_->Access([&](SimDevice& d) { d.input.unplugged = plugged ? 0 : 1; });
}

uint64_t Adxl345Model::Holder() { return store_->Holder(); }

Sample Adxl345Model::Convert(const Acceleration& g, uint8_t data_format, uint8_t bw_rate) {
  const int range = data_format & kDataFormatRangeMask;
  const bool full_res = (data_format & kDataFormatFullRes) != 0;
  const int width = OutputWidth(data_format);
  const long min = -(1L << (width - 1));
  const long max = (1L << (width - 1)) - 1;
  const bool lsb_forced_zero = (bw_rate & kBwRateRateMask) >= kRate1600Hz && (full_res || range == 0);

  auto one = [&](double axis_g) {
    long raw = std::clamp(std::lround(axis_g * CountsPerG(data_format)), min, max);
    if (lsb_forced_zero) raw &= ~1L;
    return Word(raw, data_format);
  };
  return {one(g.x), one(g.y), one(g.z)};
}

bool Adxl345Model::ReadBurst(uint8_t reg, uint8_t* out, int count) {
  // The clock is read with the device locked, so every process's reading is
  // later than the last access before it.
  bool answered = false;
  return store_->Access([&](SimDevice& d) {
    answered = d.input.unplugged == 0;
    if (!answered) return;
    CatchUp(d, Advance(d.sensor, clock_.NowNs()), motion_, rate_scale_);
    bool data_read = false;
    for (int i = 0; i < count; ++i) {
      const auto r = static_cast<uint8_t>(reg + i);
      out[i] = ReadOne(d.sensor, r);
      data_read = data_read || IsDataRegister(r);
      if (r == kRegIntSource) d.sensor.events.latched = 0;  // told: cleared by the read
    }
    if (data_read) PopAfterDataRead(d.sensor);
  }) && answered;
}

bool Adxl345Model::BeginBlockRead(uint8_t reg) {
  block_reg_ = reg;
  block_next_ = 0;
  bool answered = false;
  return store_->Access([&](SimDevice& d) {
    answered = d.input.unplugged == 0;
    if (!answered) return;
    CatchUp(d, Advance(d.sensor, clock_.NowNs()), motion_, rate_scale_);
    block_fifo_taken_ = d.sensor.fifo_taken;
    for (size_t i = 0; i < block_values_.size(); ++i) {
      block_values_[i] = ReadOne(d.sensor, static_cast<uint8_t>(reg + i));
    }
  }) && answered;
}

uint8_t Adxl345Model::NextBlockByte() {
  return block_next_ < block_values_.size() ? block_values_[block_next_++] : 0;
}

void Adxl345Model::EndBlockRead(int bytes) {
  bool data_read = false;
  bool source_read = false;
  for (int i = 0; i < bytes; ++i) {
    const auto r = static_cast<uint8_t>(block_reg_ + i);
    data_read = data_read || IsDataRegister(r);
    source_read = source_read || r == kRegIntSource;
  }
  if (!data_read && !source_read) return;
  store_->Access([&](SimDevice& d) {
    CatchUp(d, Advance(d.sensor, clock_.NowNs()), motion_, rate_scale_);
    if (source_read) d.sensor.events.latched = 0;
    if (!data_read) return;
    // An overrun during the read took the entry it read: not a second one,
    // and the overrun stays flagged for the reader to see.
    if (FifoMode(d.sensor) != kFifoModeBypass && d.sensor.fifo_taken != block_fifo_taken_) return;
    PopAfterDataRead(d.sensor);
  });
}

bool Adxl345Model::WriteBurst(uint8_t reg, const uint8_t* values, int count) {
  bool answered = false;
  return store_->Access([&](SimDevice& d) {
    answered = d.input.unplugged == 0;
    if (!answered) return;
    const uint64_t now = Advance(d.sensor, clock_.NowNs());
    for (int i = 0; i < count; ++i)
      WriteOne(d, static_cast<uint8_t>(reg + i), values[i], now, motion_, rate_scale_);
  }) && answered;
}

SimulatedBus::SimulatedBus(Adxl345Model& sensor, bool sensor_present)
    : sensor_(sensor), sensor_present_(sensor_present) {}

bool SimulatedBus::Answers(uint8_t addr7) const { return sensor_present_ && addr7 == kDeviceAddress; }

// A device that another process keeps past the lock's limit does not take
// part: the transaction fails as one that nobody answered.
bool SimulatedBus::WriteByteData(uint8_t addr7, uint8_t command, uint8_t value) {
  return Answers(addr7) && sensor_.Write(command, value);
}

bool SimulatedBus::ReadByteData(uint8_t addr7, uint8_t command, uint8_t* value) {
  return Answers(addr7) && sensor_.ReadBurst(command, value, 1);
}

bool SimulatedBus::WriteWordData(uint8_t addr7, uint8_t command, uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  return Answers(addr7) && sensor_.WriteBurst(command, bytes, 2);  // auto-increment: command, command + 1
}

bool SimulatedBus::ReadWordData(uint8_t addr7, uint8_t command, uint16_t* value) {
  uint8_t bytes[2] = {0, 0};
  if (!Answers(addr7) || !sensor_.ReadBurst(command, bytes, 2)) return false;
  *value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

bool SimulatedBus::BeginBlockRead(uint8_t addr7, uint8_t command, int /*count: read as it goes*/) {
  return Answers(addr7) && sensor_.BeginBlockRead(command);
}

uint8_t SimulatedBus::NextBlockByte() { return sensor_.NextBlockByte(); }

void SimulatedBus::EndBlockRead(int bytes) { sensor_.EndBlockRead(bytes); }

// Another process in the middle of an access to the shared sensor is, to this
// process's controller, another master on the bus.
bool SimulatedBus::Busy() { return sensor_present_ && sensor_.Holder() != 0; }

}  // namespace kestrane::driver
