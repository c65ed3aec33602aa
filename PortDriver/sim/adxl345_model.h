// SPDX-License-Identifier: MIT
// A model of the ADXL345 accelerometer as its I2C/SMBus slave sees it: a
// register table with the datasheet's reset values and access types, a
// standby/measure state machine, and output samples taken at the output data
// rate from a physical acceleration kept apart from the register contents.
// The state lives in a DeviceStore, so several processes can share one sensor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "adxl345_state.h"
#include "clock.h"
#include "device_store.h"
#include "motion.h"
#include "smbus_target.h"

namespace kestrane::driver {

// The simulated part's 0 g offset, within the datasheet's typical spread: what
// a flat calibration has to remove. 5, -4 and 9 counts at 3.9 mg.
inline constexpr Acceleration kSimulatedZeroGOffsetG{5.0 / 256, -4.0 / 256, 9.0 / 256};

class Adxl345Model {
 public:
  // A device of its own, at power-on.
  explicit Adxl345Model(Clock& clock);
  // The device in `store`, in whatever state it is.
  Adxl345Model(Clock& clock, std::shared_ptr<DeviceStore> store);

  // Power-on state: reset values, standby, empty FIFO, nothing pending. The
  // physical input is not part of the device and stays as it is.
  bool Reset();
  // The acceleration the device feels from now on; empty returns it to its
  // resting motion.
  void SetAcceleration(std::optional<Acceleration> g);
  // Off makes a sensor whose self-test moves nothing, for testing self-tests.
  void SetSelfTestForce(bool on);
  // Unplugged, it answers no transaction until plugged in again, its state
  // kept, as a part whose cable came loose.
  void SetPlugged(bool plugged);
  // How the part moves, as this process sees it (processes sharing a sensor
  // should agree on it).
  void SetMotion(const Motion& motion) { motion_ = motion; }
  // How far the part's clock runs from its nominal output rates: +0.03 makes
  // every rate 3 % fast (processes sharing a sensor should agree on it too).
  void SetRateError(double fraction) { rate_scale_ = 1 + fraction; }

  // One read transaction: `count` bytes from `reg` on, with auto-increment.
  // False when the device could not be reached (another process kept it,
  // or it is unplugged).
  bool ReadBurst(uint8_t reg, uint8_t* out, int count);
  // One write transaction, likewise.
  bool WriteBurst(uint8_t reg, const uint8_t* values, int count);
  bool Write(uint8_t reg, uint8_t value) { return WriteBurst(reg, &value, 1); }
  // The live process other than this one in an access to the device now; 0 if none.
  uint64_t Holder();

  // A multi-byte read whose length the master decides as it goes (the I2C
  // block read): the bytes come from the registers as they stood when the
  // read began, so the six data bytes are one sample even when a new one is
  // made meanwhile, and the read's effects (a FIFO entry popped) come when it
  // ends, for the registers it reached. False when the device could not be reached.
  bool BeginBlockRead(uint8_t reg);
  uint8_t NextBlockByte();
  void EndBlockRead(int bytes);

  // Converts a physical acceleration to the output word for a DATA_FORMAT and BW_RATE.
  static Sample Convert(const Acceleration& g, uint8_t data_format, uint8_t bw_rate);

 private:
  Clock& clock_;
  std::shared_ptr<DeviceStore> store_;
  Motion motion_;
  double rate_scale_ = 1;
  uint8_t block_reg_ = 0;
  std::array<uint8_t, 32> block_values_{};
  size_t block_next_ = 0;
  uint32_t block_fifo_taken_ = 0;  // the FIFO's count of taken entries when the read began
};

// The simulated bus: the sensor at its address, nobody anywhere else.
class SimulatedBus : public SmbusTarget {
 public:
  SimulatedBus(Adxl345Model& sensor, bool sensor_present);
  bool WriteByteData(uint8_t addr7, uint8_t command, uint8_t value) override;
  bool ReadByteData(uint8_t addr7, uint8_t command, uint8_t* value) override;
  bool WriteWordData(uint8_t addr7, uint8_t command, uint16_t value) override;
  bool ReadWordData(uint8_t addr7, uint8_t command, uint16_t* value) override;
  bool Busy() override;
  bool BeginBlockRead(uint8_t addr7, uint8_t command, int count) override;
  uint8_t NextBlockByte() override;
  void EndBlockRead(int bytes) override;

 private:
  bool Answers(uint8_t addr7) const;
  Adxl345Model& sensor_;
  bool sensor_present_;
};

}  // namespace kestrane::driver
