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
  // The transaction just asked for never ended (the transport gave up on it,
  // or never got the bus): the controller shows it running until KILL.
  virtual bool LastHung() { return false; }

  // An I2C block read, one byte at a time: the command (register) is sent,
  // then bytes are read until the master ends the read. `count` is what the
  // master said it wants, for a target that must know before it starts (1 to
  // 32; a target that reads as it goes ignores it). False: nobody answered.
  virtual bool BeginBlockRead(uint8_t /*addr7*/, uint8_t /*command*/, int /*count*/) { return false; }
  virtual uint8_t NextBlockByte() { return 0xFF; }
  // The read ended (STOP) after `bytes` bytes.
  virtual void EndBlockRead(int /*bytes*/) {}
};

}  // namespace kestrane::driver
