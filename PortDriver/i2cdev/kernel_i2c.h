// SPDX-License-Identifier: MIT
// The few i2c-dev calls the backend makes, behind an interface so that tests
// can stand in for the kernel.
#pragma once

#include <linux/i2c.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kestrane::driver {

class KernelI2c {
 public:
  virtual ~KernelI2c() = default;
  // Each returns 0 on success or an errno value.
  virtual int Functions(unsigned long* functions) = 0;                   // I2C_FUNCS
  virtual int SetSlave(uint8_t addr7) = 0;                               // I2C_SLAVE
  virtual int Smbus(uint8_t read_write, uint8_t command, uint32_t size,  // I2C_SMBUS
                    i2c_smbus_data* data) = 0;
};

// Opens an adapter node; null with the errno in *error when it cannot.
std::unique_ptr<KernelI2c> OpenKernelI2c(const std::string& path, int* error);

}  // namespace kestrane::driver
