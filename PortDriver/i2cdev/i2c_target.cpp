#include "i2c_target.h"

namespace kestrane::driver {

I2cDevTarget::I2cDevTarget(std::unique_ptr<KernelI2c> kernel) : kernel_(std::move(kernel)) {}

bool I2cDevTarget::Address(uint8_t addr7) {
  if (slave_ == addr7) return true;
  if (kernel_->SetSlave(addr7) != 0) {
    slave_.reset();
    return false;
  }
  slave_ = addr7;
  return true;
}

bool I2cDevTarget::WriteByteData(uint8_t addr7, uint8_t command, uint8_t value) {
  if (!Address(addr7)) return false;
  i2c_smbus_data data{};
  data.byte = value;
  return kernel_->Smbus(I2C_SMBUS_WRITE, command, I2C_SMBUS_BYTE_DATA, &data) == 0;
}

bool I2cDevTarget::ReadByteData(uint8_t addr7, uint8_t command, uint8_t* value) {
  if (!Address(addr7)) return false;
  i2c_smbus_data data{};
  if (kernel_->Smbus(I2C_SMBUS_READ, command, I2C_SMBUS_BYTE_DATA, &data) != 0) return false;
  *value = data.byte;
  return true;
}

bool I2cDevTarget::WriteWordData(uint8_t addr7, uint8_t command, uint16_t value) {
  if (!Address(addr7)) return false;
  i2c_smbus_data data{};
  data.word = value;  // the kernel sends the low byte first
  return kernel_->Smbus(I2C_SMBUS_WRITE, command, I2C_SMBUS_WORD_DATA, &data) == 0;
}

bool I2cDevTarget::ReadWordData(uint8_t addr7, uint8_t command, uint16_t* value) {
  if (!Address(addr7)) return false;
  i2c_smbus_data data{};
  if (kernel_->Smbus(I2C_SMBUS_READ, command, I2C_SMBUS_WORD_DATA, &data) != 0) return false;
  *value = data.word;  // the first byte received is the low byte
  return true;
}

}  // namespace kestrane::driver
