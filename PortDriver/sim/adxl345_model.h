// SPDX-License-Identifier: MIT
// A model of the ADXL345 accelerometer as its I2C/SMBus slave sees it: a
// register table with the datasheet's reset values and access types, a
// standby/measure state machine, and output samples taken at the output data
// rate from a physical acceleration kept apart from the register contents.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>

#include "clock.h"
#include "smbus_target.h"

namespace kestrane::driver {

// Acceleration in g along the device axes.
struct Acceleration {
  double x = 0, y = 0, z = 0;
};

// The physical situation of the device over time: lying flat, slowly rocking,
// with a little sensor noise.
class RestingMotion {
 public:
  Acceleration At(uint64_t t_ns);

 private:
  std::mt19937 rng_{0x345};
  std::normal_distribution<double> noise_{0.0, 0.003};  // about 0.75 LSB at 3.9 mg/LSB
};

// One output sample as the data registers hold it (already justified).
struct Sample {
  int16_t x = 0, y = 0, z = 0;
};

class Adxl345Model {
 public:
  explicit Adxl345Model(Clock& clock);

  // Power-on state: reset values, standby, empty FIFO, nothing pending. The
  // physical input is not part of the device and stays as it is.
  void Reset();
  // The acceleration the device feels from now on; empty returns it to its
  // resting motion.
  void SetAcceleration(std::optional<Acceleration> g);

  // One read transaction: `count` bytes from `reg` on, with auto-increment.
  void ReadBurst(uint8_t reg, uint8_t* out, int count);
  void Write(uint8_t reg, uint8_t value);

  // Converts a physical acceleration to the output word for a DATA_FORMAT and BW_RATE.
  static Sample Convert(const Acceleration& g, uint8_t data_format, uint8_t bw_rate);

 private:
  enum class PowerState { kStandby, kMeasure };

  void CatchUp();
  void TakeSample(uint64_t t_ns);
  void ShowSample(const Sample& sample);
  void PopAfterDataRead();
  uint8_t ReadOne(uint8_t reg);
  uint8_t IntSource() const;
  uint8_t FifoMode() const;
  uint64_t SamplePeriodNs() const;

  Clock& clock_;
  RestingMotion resting_;
  std::optional<Acceleration> held_;  // set from outside; replaces the resting motion
  std::array<uint8_t, 256> regs_{};
  PowerState power_ = PowerState::kStandby;
  uint64_t next_sample_ns_ = 0;

  bool data_ready_ = false;
  bool overrun_ = false;
  std::deque<Sample> fifo_;  // FIFO modes only; its head is in the data registers
};

// The simulated bus: the sensor at its address, nobody anywhere else.
class SimulatedBus : public SmbusTarget {
 public:
  SimulatedBus(Adxl345Model& sensor, bool sensor_present);
  bool WriteByteData(uint8_t addr7, uint8_t command, uint8_t value) override;
  bool ReadByteData(uint8_t addr7, uint8_t command, uint8_t* value) override;
  bool WriteWordData(uint8_t addr7, uint8_t command, uint16_t value) override;
  bool ReadWordData(uint8_t addr7, uint8_t command, uint16_t* value) override;

 private:
  bool Answers(uint8_t addr7) const;
  Adxl345Model& sensor_;
  bool sensor_present_;
};

}  // namespace kestrane::driver
