// SPDX-License-Identifier: MIT
// The SMBus target behind the host register model when the bus is reached
// through PawnIO: each transaction the library starts becomes one
// ioctl_smbus_xfer of the loaded module. The module takes and gives back the
// controller's INUSE_STS semaphore itself, so nothing here touches it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "clock.h"
#include "pawnio_module.h"
#include "smbus_target.h"

namespace kestrane::driver {

class PawnIoTarget : public SmbusTarget {
 public:
  // `pause` waits a little (the module's own poll interval) between tries of
  // a controller that is busy; `clock` bounds those tries.
  PawnIoTarget(std::unique_ptr<pawnio::Session> session, Clock& clock, std::function<void()> pause);

  bool WriteByteData(uint8_t addr7, uint8_t command, uint8_t value) override;
  bool ReadByteData(uint8_t addr7, uint8_t command, uint8_t* value) override;
  bool WriteWordData(uint8_t addr7, uint8_t command, uint16_t value) override;
  bool ReadWordData(uint8_t addr7, uint8_t command, uint16_t* value) override;
  bool BeginBlockRead(uint8_t addr7, uint8_t command, int count) override;
  uint8_t NextBlockByte() override;
  bool LastHung() override { return hung_; }

  // Whether the module has the I2C block read: tried once, on one byte of
  // register `command` at `addr7`. Empty when the try cannot tell (no device).
  std::optional<bool> ProbeBlockRead(uint8_t addr7, uint8_t command);

  // The module's own name for the controller and its PCI IDs ("" when it
  // has no ioctl_identity).
  std::string Identity();

 private:
  // One ioctl_smbus_xfer, tried again while the controller is busy before
  // it starts (nothing went out on the bus then). `data` is the union, in
  // and out. Returns the module's result.
  uint32_t Transfer(uint8_t addr7, uint64_t read_write, uint8_t command, uint64_t size, uint8_t* data);
  // True on success; remembers whether the transaction hung.
  bool Ended(uint32_t result);

  std::unique_ptr<pawnio::Session> session_;
  Clock& clock_;
  std::function<void()> pause_;
  bool hung_ = false;
  std::vector<uint8_t> block_;  // the bytes of the block read under way
  size_t next_ = 0;
};

}  // namespace kestrane::driver
