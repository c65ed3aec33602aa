// SPDX-License-Identifier: MIT
#include "adxl345_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "adxl345.h"

namespace kestrane::driver {

using namespace kestrane::adxl345;

namespace {

constexpr double kTiltXG = 0.02;  // slow rocking, so a live view visibly moves
constexpr double kTiltYG = 0.015;
constexpr double kTiltXPeriodS = 7.0;
constexpr double kTiltYPeriodS = 11.0;

// Self-test force at 256 LSB/g, inside the datasheet's limits at VS = 2.5 V.
constexpr Acceleration kSelfTestShiftG{300.0 / 256, -300.0 / 256, 450.0 / 256};

// If the model falls far behind (a process that slept), older samples could
// never be seen anyway: the FIFO holds 32 plus the output registers.
constexpr uint64_t kMaxCatchUpSamples = kFifoDepth + 8;

bool Writable(uint8_t reg) { return AccessOf(reg) == Access::kReadWrite; }

bool IsDataRegister(uint8_t reg) { return reg >= kRegDataX0 && reg <= kRegDataZ1; }

double OffsetG(uint8_t reg_value) { return static_cast<int8_t>(reg_value) * kOffsetGPerCount; }

}  // namespace

Acceleration RestingMotion::At(uint64_t t_ns) {
  const double s = static_cast<double>(t_ns) / 1e9;
  const double x = kTiltXG * std::sin(2 * std::numbers::pi * s / kTiltXPeriodS);
  const double y = kTiltYG * std::sin(2 * std::numbers::pi * s / kTiltYPeriodS + 1.0);
  const double z = std::sqrt(1.0 - x * x - y * y);
  return {x + noise_(rng_), y + noise_(rng_), z + noise_(rng_)};
}

Adxl345Model::Adxl345Model(Clock& clock) : clock_(clock) { Reset(); }

void Adxl345Model::Reset() {
  for (size_t reg = 0; reg < regs_.size(); ++reg) regs_[reg] = ResetValue(static_cast<uint8_t>(reg));
  power_ = PowerState::kStandby;
  next_sample_ns_ = 0;
  data_ready_ = false;
  overrun_ = false;
  fifo_.clear();
}

void Adxl345Model::SetAcceleration(std::optional<Acceleration> g) {
  CatchUp();  // samples up to now felt the old input
  held_ = g;
}

Sample Adxl345Model::Convert(const Acceleration& g, uint8_t data_format, uint8_t bw_rate) {
  const int range = data_format & kDataFormatRangeMask;
  const bool full_res = (data_format & kDataFormatFullRes) != 0;
  const int width = full_res ? 10 + range : 10;
  const long min = -(1L << (width - 1));
  const long max = (1L << (width - 1)) - 1;
  const bool lsb_forced_zero = (bw_rate & kBwRateRateMask) >= kRate1600Hz && (full_res || range == 0);
  const int left_shift = (data_format & kDataFormatJustify) ? 16 - width : 0;

  auto one = [&](double axis_g) {
    long raw = std::clamp(std::lround(axis_g * CountsPerG(data_format)), min, max);
    if (lsb_forced_zero) raw &= ~1L;
    return static_cast<int16_t>(static_cast<uint16_t>(raw * (1L << left_shift)));
  };
  return {one(g.x), one(g.y), one(g.z)};
}

uint8_t Adxl345Model::FifoMode() const { return regs_[kRegFifoCtl] & kFifoModeMask; }

uint64_t Adxl345Model::SamplePeriodNs() const {
  return static_cast<uint64_t>(1e9 / OutputRateHz(regs_[kRegBwRate]));
}

void Adxl345Model::CatchUp() {
  if (power_ != PowerState::kMeasure) return;
  const uint64_t now = clock_.NowNs();
  const uint64_t period = SamplePeriodNs();
  if (now >= next_sample_ns_ + kMaxCatchUpSamples * period) {
    next_sample_ns_ = now - kMaxCatchUpSamples * period;
  }
  while (next_sample_ns_ <= now) {
    TakeSample(next_sample_ns_);
    next_sample_ns_ += period;
  }
}

void Adxl345Model::TakeSample(uint64_t t_ns) {
  Acceleration g = held_ ? *held_ : resting_.At(t_ns);
  g.x += OffsetG(regs_[kRegOfsX]);
  g.y += OffsetG(regs_[kRegOfsY]);
  g.z += OffsetG(regs_[kRegOfsZ]);
  if (regs_[kRegDataFormat] & kDataFormatSelfTest) {
    g.x += kSelfTestShiftG.x;
    g.y += kSelfTestShiftG.y;
    g.z += kSelfTestShiftG.z;
  }
  const Sample sample = Convert(g, regs_[kRegDataFormat], regs_[kRegBwRate]);

  const size_t capacity = kFifoDepth + 1;  // the FIFO plus the output registers
  switch (FifoMode()) {
    case kFifoModeBypass:
      if (data_ready_) overrun_ = true;
      ShowSample(sample);
      data_ready_ = true;
      return;
    case kFifoModeFifo:
      if (fifo_.size() >= capacity) {
        overrun_ = true;  // FIFO mode stops collecting when full
        return;
      }
      fifo_.push_back(sample);
      break;
    default:  // stream and trigger keep the newest samples
      fifo_.push_back(sample);
      if (fifo_.size() > capacity) {
        fifo_.pop_front();
        overrun_ = true;
      }
      break;
  }
  ShowSample(fifo_.front());
}

void Adxl345Model::ShowSample(const Sample& sample) {
  const int16_t words[3] = {sample.x, sample.y, sample.z};
  for (int axis = 0; axis < 3; ++axis) {
    const auto word = static_cast<uint16_t>(words[axis]);
    regs_[kRegDataX0 + 2 * axis] = static_cast<uint8_t>(word & 0xFF);
    regs_[kRegDataX0 + 2 * axis + 1] = static_cast<uint8_t>(word >> 8);
  }
}

void Adxl345Model::PopAfterDataRead() {
  overrun_ = false;
  if (FifoMode() == kFifoModeBypass) {
    data_ready_ = false;
    return;
  }
  if (!fifo_.empty()) fifo_.pop_front();
  if (!fifo_.empty()) ShowSample(fifo_.front());
}

uint8_t Adxl345Model::IntSource() const {
  const bool bypass = FifoMode() == kFifoModeBypass;
  const size_t entries = bypass ? 0 : fifo_.size();
  uint8_t value = 0;
  if (bypass ? data_ready_ : entries > 0) value |= kIntDataReady;
  if (entries >= (regs_[kRegFifoCtl] & kFifoSamplesMask)) value |= kIntWatermark;
  if (overrun_) value |= kIntOverrun;
  return value;
}

uint8_t Adxl345Model::ReadOne(uint8_t reg) {
  switch (reg) {
    case kRegIntSource:
      return IntSource();
    case kRegFifoStatus:
      return FifoMode() == kFifoModeBypass
                 ? 0
                 : static_cast<uint8_t>(std::min<size_t>(fifo_.size(), kFifoStatusEntriesMask));
    default:
      // Reserved and unmapped addresses acknowledge and read 0.
      return regs_[reg];
  }
}

void Adxl345Model::ReadBurst(uint8_t reg, uint8_t* out, int count) {
  CatchUp();
  bool data_read = false;
  for (int i = 0; i < count; ++i) {
    const auto r = static_cast<uint8_t>(reg + i);
    out[i] = ReadOne(r);
    data_read = data_read || IsDataRegister(r);
  }
  if (data_read) PopAfterDataRead();
}

void Adxl345Model::Write(uint8_t reg, uint8_t value) {
  if (!Writable(reg)) return;  // read-only, reserved and unmapped: ignored
  CatchUp();                   // samples up to now were taken with the old settings
  const uint8_t old = regs_[reg];
  regs_[reg] = value;

  if (reg == kRegPowerCtl) {
    const bool measure = (value & kPowerCtlMeasure) != 0;
    if (measure && power_ == PowerState::kStandby) {
      power_ = PowerState::kMeasure;
      next_sample_ns_ = clock_.NowNs();
      CatchUp();
    } else if (!measure) {
      power_ = PowerState::kStandby;  // the data registers keep their last values
    }
  } else if (reg == kRegFifoCtl && (value & kFifoModeMask) != (old & kFifoModeMask)) {
    fifo_.clear();
  } else if (reg == kRegBwRate && power_ == PowerState::kMeasure) {
    // The new rate counts from now: a faster one must not wait out the old period.
    next_sample_ns_ = std::min(next_sample_ns_, clock_.NowNs() + SamplePeriodNs());
  }
}

SimulatedBus::SimulatedBus(Adxl345Model& sensor, bool sensor_present)
    : sensor_(sensor), sensor_present_(sensor_present) {}

bool SimulatedBus::Answers(uint8_t addr7) const { return sensor_present_ && addr7 == kDeviceAddress; }

bool SimulatedBus::WriteByteData(uint8_t addr7, uint8_t command, uint8_t value) {
  if (!Answers(addr7)) return false;
  sensor_.Write(command, value);
  return true;
}

bool SimulatedBus::ReadByteData(uint8_t addr7, uint8_t command, uint8_t* value) {
  if (!Answers(addr7)) return false;
  sensor_.ReadBurst(command, value, 1);
  return true;
}

bool SimulatedBus::WriteWordData(uint8_t addr7, uint8_t command, uint16_t value) {
  if (!Answers(addr7)) return false;
  sensor_.Write(command, static_cast<uint8_t>(value & 0xFF));
  sensor_.Write(static_cast<uint8_t>(command + 1), static_cast<uint8_t>(value >> 8));
  return true;
}

bool SimulatedBus::ReadWordData(uint8_t addr7, uint8_t command, uint16_t* value) {
  if (!Answers(addr7)) return false;
  uint8_t bytes[2] = {0, 0};
  sensor_.ReadBurst(command, bytes, 2);  // auto-increment: command, then command + 1
  *value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

}  // namespace kestrane::driver
