// SPDX-License-Identifier: MIT
#include "borrowed.h"

#include <algorithm>

#include "claim.h"
#include "device.h"
#include "output.h"

namespace kestrane::tool {

namespace {

void LendWithTheClaim(const std::vector<BorrowedRegisters::Loan>& saved) {
  SensorClaim::Lent lent;
  for (const auto& loan : saved) lent.emplace_back(loan.reg, loan.value);
  SensorClaim::Lend(lent);
}

}  // namespace

BorrowedRegisters::BorrowedRegisters(std::initializer_list<uint8_t> registers) {
  for (const uint8_t reg : registers) saved_.push_back({reg, ReadRegister(reg)});
  LendWithTheClaim(saved_);
}

uint8_t BorrowedRegisters::Saved(uint8_t reg) const {
  return std::find_if(saved_.begin(), saved_.end(), [reg](const Loan& s) { return s.reg == reg; })->value;
}

void BorrowedRegisters::Borrow(uint8_t reg) {
  saved_.insert(saved_.end() - 1, {reg, ReadRegister(reg)});
  LendWithTheClaim(saved_);
}

void BorrowedRegisters::Keep(uint8_t reg) {
  std::erase_if(saved_, [reg](const Loan& s) { return s.reg == reg; });
  LendWithTheClaim(saved_);
}

std::string BorrowedRegisters::Restore() const {
  std::string failures;
  for (const Loan& s : saved_) {
    try {
      WriteRegister(s.reg, s.value);
    } catch (const DeviceError& error) {
      failures += std::string(failures.empty() ? "" : "; ") + "could not put back " + error.what() +
                  " (it should hold " + Hex(s.value) + ")";
    }
  }
  if (failures.empty()) SensorClaim::Lend({});
  return failures;
}

}  // namespace kestrane::tool
