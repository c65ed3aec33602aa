// SPDX-License-Identifier: MIT
// SMBus transactions on the PIIX4/ICH host controller, polled through the
// guarded port accessors. Each returns KESTRANE_OK or the failure code.
#pragma once

#include <cstdint>

namespace kestrane::smbus {

int WriteByteData(uint8_t device, uint8_t command, uint8_t value);
int ReadByteData(uint8_t device, uint8_t command, uint8_t* value);
int ReadWordData(uint8_t device, uint8_t command, int16_t* value);

// Acknowledges every write-1-to-clear status flag of the controller.
void ClearHostStatus();

}  // namespace kestrane::smbus
