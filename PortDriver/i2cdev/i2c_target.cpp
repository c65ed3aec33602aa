// SPDX-License-Identifier: MIT
#include "i2c_target.h"

#include <algorithm>

namespace kestrane::driver {

I2cDevTarget::I2cDevTarget(std::unique_ptr<KernelI2c> kernel) : kernel_(std::move(kernel)) {}

bool I2cDevTarget::Transfer(uint8_t addr7, uint8_t read_write, uint8_t command, uint32_t size,
                            i2c_smbus_data* data) {
  if (slave_ != addr7) {
    if (kernel_->SetSlave(addr7) != 0) {
      slave_.reset();
      return false;
    }
    slave_ = addr7;
  }
  return kernel_->Smbus(read_write, command, size, data) == 0;
}

bool I2cDevTarget::WriteByteData(uint8_t addr7, uint8_t command, uint8_t value) {
  i2c_smbus_data data{};
  data.byte = value;
  return Transfer(addr7, I2C_SMBUS_WRITE, command, I2C_SMBUS_BYTE_DATA, &data);
}

bool I2cDevTarget::ReadByteData(uint8_t addr7, uint8_t command, uint8_t* value) {
  i2c_smbus_data data{};
  if (!Transfer(addr7, I2C_SMBUS_READ, command, I2C_SMBUS_BYTE_DATA, &data)) return false;
  *value = data.byte;
  return true;
}

// The kernel sends and receives the low byte of a word first.
bool I2cDevTarget::WriteWordData(uint8_t addr7, uint8_t command, uint16_t value) {
  i2c_smbus_data data{};
  data.word = value;
  return Transfer(addr7, I2C_SMBUS_WRITE, command, I2C_SMBUS_WORD_DATA, &data);
}

bool I2cDevTarget::ReadWordData(uint8_t addr7, uint8_t command, uint16_t* value) {
  i2c_smbus_data data{};
  if (!Transfer(addr7, I2C_SMBUS_READ, command, I2C_SMBUS_WORD_DATA, &data)) return false;
  *value = data.word;
  return true;
}

// The kernel's I2C block read takes its length before the transfer: the one
// the library wrote to HSTDAT0. A byte asked for beyond it reads 0xFF, as an
// unanswered bus line would.
bool I2cDevTarget::BeginBlockRead(uint8_t addr7, uint8_t command, int count) {
  block_.clear();
  if (count < 1 || count > I2C_SMBUS_BLOCK_MAX) return false;
  i2c_smbus_data data{};
  data.block[0] = static_cast<uint8_t>(count);
  if (!Transfer(addr7, I2C_SMBUS_READ, command, I2C_SMBUS_I2C_BLOCK_DATA, &data)) return false;
  block_.assign(data.block + 1, data.block + 1 + std::min<int>(data.block[0], count));
  next_ = 0;
  return true;
}

uint8_t I2cDevTarget::NextBlockByte() { return next_ < block_.size() ? block_[next_++] : 0xFF; }

}  // namespace kestrane::driver
