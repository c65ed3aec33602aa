// SPDX-License-Identifier: MIT
// What each failure result of the library means, once, in the words of each
// audience: `meaning` for a program (the Python package's exceptions are made
// from it by python/generate_results.py), `tool` for the command line's one
// terse line ("{}" stands for `limit_ms`), `advice` for a person at a window:
// the likely cause, in terms they can act on.
#pragma once

#include <cstdint>
#include <string_view>

#include "Kestrane_Gsensor.h"
#include "piix4_smbus.h"

namespace kestrane::results {

struct ResultText {
  int code;
  std::string_view exception;  // the Python package's name for it
  std::string_view meaning;
  std::string_view tool;
  std::string_view advice;
  uint32_t limit_ms = 0;
};

inline constexpr ResultText kResultTexts[] = {
    {KESTRANE_NOT_BOUND, "NotBound", "the port driver could not be loaded or is not open",
     "port driver not open (the driver's reason, where it gives one, is on the line above)",
     "the port driver is not loaded; check that it is installed and that this account may use it"},
    {KESTRANE_REFUSED, "Refused", "refused by the access rule, or a bad argument", "refused",
     "the library refused: another capture runs in this program"},
    {KESTRANE_BUSY, "Busy", "the controller stayed busy before the transaction",
     "controller busy: still busy {} ms before the transaction",
     "the SMBus controller stayed busy: another program may be using the bus", piix4::kIdleTimeoutMs},
    {KESTRANE_TIMEOUT, "Timeout", "the transaction did not finish in time and was killed",
     "transaction timed out after {} ms and was stopped", "a transaction did not finish and was killed",
     piix4::kTransactionTimeoutMs},
    {KESTRANE_BUS_ERROR, "BusError", "the controller reported a device error, collision or failure",
     "bus or device error: no device answered at 0x1D, or the transfer failed",
     "the sensor did not answer at address 0x1D, or the bus failed"},
    {KESTRANE_NO_BLOCK_READ, "NoBlockRead",
     "a capture needs the I2C block read of an ICH5 or later, which this controller lacks",
     "the controller lacks the I2C block read",
     "the SMBus controller lacks the I2C block read a capture needs (an ICH5 or later has it)"},
    {KESTRANE_DISTURBED, "Disturbed",
     "another program changed the capture's rate, range, FIFO mode or measurement; it was stopped",
     "another program changed the capture's rate, range, FIFO mode or measurement; run one capture or "
     "register change at a time on this sensor",
     "another program changed the capture's settings"},
};

// The row of a failure result; null for success or a result the library
// does not return.
constexpr const ResultText* TextOf(int code) {
  for (const ResultText& row : kResultTexts) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace kestrane::results
