// SPDX-License-Identifier: MIT
// The SMBus target behind the host register model when the bus is a real
// Linux I2C adapter: each transaction the library starts becomes the matching
// I2C_SMBUS call at the slave address written to the address port.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kernel_i2c.h"
#include "smbus_target.h"

namespace kestrane::driver {

class I2cDevTarget : public SmbusTarget {
 public:
  explicit I2cDevTarget(std::unique_ptr<KernelI2c> kernel);
  bool WriteByteData(uint8_t addr7, uint8_t command, uint8_t value) override;
  bool ReadByteData(uint8_t addr7, uint8_t command, uint8_t* value) override;
  bool WriteWordData(uint8_t addr7, uint8_t command, uint16_t value) override;
  bool ReadWordData(uint8_t addr7, uint8_t command, uint16_t* value) override;
  bool BeginBlockRead(uint8_t addr7, uint8_t command, int count) override;
  uint8_t NextBlockByte() override;

 private:
  // One I2C_SMBUS call at `addr7`; false when the address or the call fails.
  bool Transfer(uint8_t addr7, uint8_t read_write, uint8_t command, uint32_t size, i2c_smbus_data* data);
  std::unique_ptr<KernelI2c> kernel_;
  std::optional<uint8_t> slave_;  // the address the node is set to
  std::vector<uint8_t> block_;    // the bytes of the block read under way
  size_t next_ = 0;
};

}  // namespace kestrane::driver
