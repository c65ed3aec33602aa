// SPDX-License-Identifier: MIT
// What stands behind the simulated host controller's bus: the simulated sensor,
// or a real adapter reached through the kernel. Each call is one complete SMBus
// transaction; false means no device acknowledged or the transfer failed.
#pragma once

#include <cstdint>

namespace kestrane::driver {

class SmbusTarget {
 public:
  virtual ~SmbusTarget() = default;
  virtual bool WriteByteData(uint8_t addr7, uint8_t command, uint8_t value) = 0;
  virtual bool ReadByteData(uint8_t addr7, uint8_t command, uint8_t* value) = 0;
  virtual bool WriteWordData(uint8_t addr7, uint8_t command, uint16_t value) = 0;
  virtual bool ReadWordData(uint8_t addr7, uint8_t command, uint16_t* value) = 0;
  // Another master holds the bus now, so the controller shows busy while idle.
  virtual bool Busy() { return false; }
};

}  // namespace kestrane::driver
