// SPDX-License-Identifier: MIT
// SMBus transactions on the PIIX4/ICH host controller, polled through the
// guarded port accessors. Each returns KESTRANE_OK or the failure code.
#pragma once

#include <cstdint>

namespace kestrane::smbus {

int WriteByteData(uint8_t device, uint8_t command, uint8_t value);
int ReadByteData(uint8_t device, uint8_t command, uint8_t* value);
int ReadWordData(uint8_t device, uint8_t command, int16_t* value);
// `count` (1 to 32) bytes from `command` on in one I2C block read. Only for a
// controller that has it (ICH5 and later): elsewhere the code is reserved.
// `bytes` is written only on KESTRANE_OK.
int ReadI2cBlock(uint8_t device, uint8_t command, uint8_t* bytes, int count);

// Acknowledges every write-1-to-clear status flag of the controller.
void ClearHostStatus();

}  // namespace kestrane::smbus
