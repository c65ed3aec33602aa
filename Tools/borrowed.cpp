// SPDX-License-Identifier: MIT
#include "borrowed.h"

#include <algorithm>

#include "Kestrane_Gsensor.h"
#include "device.h"
#include "output.h"

namespace kestrane::tool {

BorrowedRegisters::BorrowedRegisters(std::initializer_list<uint8_t> registers) {
  for (const uint8_t reg : registers) saved_.push_back({reg, ReadRegister(reg)});
  SensorClaim::Lend(saved_);
}

uint8_t BorrowedRegisters::Saved(uint8_t reg) const {
  return std::find_if(saved_.begin(), saved_.end(), [reg](const Loan& s) { return s.reg == reg; })->value;
}

void BorrowedRegisters::Borrow(uint8_t reg) {
  saved_.insert(saved_.end() - 1, {reg, ReadRegister(reg)});
  SensorClaim::Lend(saved_);
}

void BorrowedRegisters::Keep(uint8_t reg) {
  std::erase_if(saved_, [reg](const Loan& s) { return s.reg == reg; });
  SensorClaim::Lend(saved_);
}

std::string BorrowedRegisters::Restore() const {
  std::string failures;
  for (const Loan& s : saved_) {
    try {
      WriteRegister(s.reg, s.value);
    } catch (const DeviceError& error) {
      // Through the daemon: another program's capture or events run on this
      // setting now, and it is theirs to put back.
      if (error.result == KESTRANE_BUSY && ThroughDaemon()) continue;
      failures += std::string(failures.empty() ? "" : "; ") + "could not put back " + error.what() +
                  " (it should hold " + Hex(s.value) + ")";
    }
  }
  if (failures.empty()) SensorClaim::Lend({});
  return failures;
}

}  // namespace kestrane::tool
