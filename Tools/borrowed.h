// SPDX-License-Identifier: MIT
// Registers a job changes for its work and puts back afterwards, whether it
// ends, fails or is stopped. Every register is tried, even after one fails:
// a sensor left in a job's settings misleads every program that reads it, so
// each one that could not be put back is named with the value it should hold.
// What is borrowed is kept with the sensor's claim too, for the next job
// should this process be killed outright.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "claim.h"
#include "failure.h"
#include "program.h"

namespace kestrane::tool {

class BorrowedRegisters {
 public:
  // Reads the registers now; they are put back in this order, so the one
  // that starts the measurement belongs last.
  BorrowedRegisters(std::initializer_list<uint8_t> registers);

  uint8_t Saved(uint8_t reg) const;
  // Borrows one more register (with the value it has now), put back before the last one.
  void Borrow(uint8_t reg);
  // The job keeps what it wrote to this register after all.
  void Keep(uint8_t reg);
  // Empty when all is back; else one clause per register that is not.
  std::string Restore() const;

 private:
  using Loan = driver::DeviceStore::Loan;
  SensorClaim::Lent saved_;
};

// Runs `job` on borrowed registers and puts them all back, whether it ends or
// fails; a failure to put any back is an error of its own, told after the
// job's, with each register and the value it should have.
template <typename Job>
auto Borrowing(BorrowedRegisters& borrowed, Job job) {
  const std::string fix = std::string("; set them with '") + kProgram + " set'";
  std::string left;
  try {
    auto result = job();
    left = borrowed.Restore();
    if (left.empty()) return result;
  } catch (const DeviceError& error) {
    left = borrowed.Restore();
    if (left.empty()) throw;
    throw DeviceError(std::string(error.what()) + "; and " + left + fix, error.result);
  }
  throw DeviceError(left + fix);
}

}  // namespace kestrane::tool
