// SPDX-License-Identifier: MIT
#include "failure.h"

#include <cstdlib>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "arguments.h"
#include "catalogue.h"
#include "result_texts.h"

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
  const results::ResultText* text = results::TextOf(result);
  if (text == nullptr) return "unexpected result " + std::to_string(result);
  std::string cause(text->tool);
  if (const size_t limit = cause.find("{}"); limit != std::string::npos) {
    cause.replace(limit, 2, std::to_string(text->limit_ms));
  }
  if (result == KESTRANE_BUS_ERROR && HostSetting() == "ich") {
    cause +=
        "; or, as KESTRANE_SMBUS_HOST=ich is set, the controller lacks the I2C block read it was sent (a "
        "PIIX4): unset it";
  }
  return cause;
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
