// SPDX-License-Identifier: MIT
#include "failure.h"

#include <cstdlib>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "arguments.h"
#include "catalogue.h"
#include "piix4_smbus.h"

namespace kestrane::tool {

std::string RegisterLabel(uint8_t reg) {
  std::string label = "register " + std::to_string(reg);
  if (const auto row = catalogue::RowForAddress(reg)) {
    label += " (" + std::string(catalogue::Rows()[*row].name) + ")";
  }
  return label;
}

std::string HostSetting() {
  const char* setting = std::getenv("KESTRANE_SMBUS_HOST");
  return setting != nullptr ? setting : "";
}

std::string UnknownHostSetting() {
  const std::string setting = HostSetting();
  if (setting.empty() || setting == "ich" || setting == "piix4") return {};
  return "KESTRANE_SMBUS_HOST " + Quoted(setting) +
         " is unknown: use ich or piix4; until then the controller is taken to lack the I2C block read";
}

std::string ResultCause(int result) {
  switch (result) {
    case KESTRANE_NOT_BOUND:
      return "port driver not open (the driver's reason, where it gives one, is on the line above)";
    case KESTRANE_REFUSED:
      return "refused";
    case KESTRANE_BUSY:
      return "controller busy: still busy " + std::to_string(piix4::kIdleTimeoutMs) +
             " ms before the transaction";
    case KESTRANE_TIMEOUT:
      return "transaction timed out after " + std::to_string(piix4::kTransactionTimeoutMs) +
             " ms and was stopped";
    case KESTRANE_BUS_ERROR:
      return std::string("bus or device error: no device answered at 0x1D, or the transfer failed") +
             (HostSetting() == "ich"
                  ? "; or, as KESTRANE_SMBUS_HOST=ich is set, the controller lacks the I2C "
                    "block read it was sent (a PIIX4): unset it"
                  : "");
    case KESTRANE_NO_BLOCK_READ:
      return "the controller lacks the I2C block read";
    case KESTRANE_DISTURBED:
      return "another program changed the capture's rate, range, FIFO mode or measurement; run one capture "
             "or register change at a time on this sensor";
    default:
      return "unexpected result " + std::to_string(result);
  }
}

void CheckRegister(int result, uint8_t reg, Access access) {
  if (result == KESTRANE_OK) return;
  std::string cause = ResultCause(result);
  if (result == KESTRANE_REFUSED) {
    if (adxl345::AccessOf(reg) == adxl345::Access::kReserved) {
      cause += ": reserved address (1 to 28 must not be accessed)";
    } else if (access == Access::kWrite) {
      cause += ": read-only register";
    }
  }
  throw DeviceError(RegisterLabel(reg) + ": " + cause, result);
}

void CheckBound(int result) {
  if (result == KESTRANE_OK) return;
  throw DeviceError(ResultCause(result), result);
}

void CheckAxes(int result) {
  if (result == KESTRANE_OK) return;
  throw DeviceError("X, Y and Z: " + ResultCause(result), result);
}

}  // namespace kestrane::tool
