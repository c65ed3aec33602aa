// SPDX-License-Identifier: MIT
// A model of the PIIX4/ICH SMBus host controller's I/O register block. It runs
// byte-data and word-data transactions against an SmbusTarget and shows them
// through the status register the way the hardware does: busy while the bus is
// clocked, the completion bit only on success, the device-error bit alone when
// nobody answers, write-1-to-clear status bits, KILL ending a transaction with
// FAILED. The ICH kind also runs the I2C block read byte by byte: BYTE_DONE
// per byte, the next byte clocked once the master acknowledges it, the byte
// that completes with LAST_BYTE set NACKed and followed by STOP and INTR. On
// the PIIX4 kind that protocol code is reserved: START with it sets the
// device-error bit at once, as any unsupported code does, and nothing runs.
#pragma once

#include <cstdint>
#include <optional>

#include "clock.h"
#include "smbus_target.h"

namespace kestrane::driver {

struct HostOptions {
  // One SMBus bit time; 10 us is 100 kHz. Zero ends every transaction at once.
  uint64_t bit_time_ns = 10'000;
  // ICH5 and later: the I2C block read. PIIX4-class controllers lack it.
  bool i2c_block_read = true;
  // Faults of the controller itself, for exercising the library's failure paths.
  bool stuck_busy = false;   // the busy bit never clears
  bool never_done = false;   // a started transaction runs until KILL
  bool no_complete = false;  // success never raises the completion bit
};

class HostController {
 public:
  HostController(SmbusTarget& target, Clock& clock, HostOptions options);

  uint8_t Read(uint16_t offset);
  void Write(uint16_t offset, uint8_t value);
  bool HasI2cBlockRead() const { return options_.i2c_block_read; }

 private:
  enum class State { kIdle, kBusy, kBlockRead };

  struct Outcome {
    uint8_t status_bits = 0;  // completion or device error
    std::optional<uint8_t> data0;
    std::optional<uint8_t> data1;
  };

  void WriteControl(uint8_t value);
  void Start(uint8_t control);
  Outcome Execute(uint8_t protocol, bool read);
  void FinishIfDue();
  void Finish();
  void StartBlockRead();
  void RunUntilKilled();  // busy, with no end due: only KILL ends it
  void AcknowledgeByte();
  void EndBlockRead();

  SmbusTarget& target_;
  Clock& clock_;
  HostOptions options_;

  State state_ = State::kIdle;
  std::optional<uint64_t> done_at_ns_;  // empty: runs until KILL
  Outcome pending_;

  uint8_t status_ = 0;  // without busy and in-use, which are kept apart
  bool in_use_ = false;
  uint8_t control_ = 0;
  uint8_t command_ = 0;
  uint8_t address_ = 0;
  uint8_t data0_ = 0;
  uint8_t data1_ = 0;
  uint8_t block_data_ = 0;

  // The I2C block read under way: bytes delivered, and whether the next one
  // is being clocked (due at done_at_ns_) or waits for the master's BYTE_DONE.
  int block_bytes_ = 0;
  bool block_byte_waiting_ = false;
};

}  // namespace kestrane::driver
