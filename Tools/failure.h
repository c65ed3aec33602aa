// SPDX-License-Identifier: MIT
// How the tool ends when something goes wrong: a usage error (exit 2) or a
// device error (exit 1), each one line on standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrane::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDevice = 1;
inline constexpr int kExitUsage = 2;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DeviceError : std::runtime_error {
  explicit DeviceError(const std::string& message, std::optional<int> library_result = std::nullopt)
      : std::runtime_error(message), result(library_result) {}
  std::optional<int> result;  // the library's result code, when a library call failed
};

// The reader of our output closed it (`capture | head`): the command ends as
// when stopped, its registers put back, and the process as a POSIX tool's does.
struct OutputClosed : DeviceError {
  using DeviceError::DeviceError;
};

// KESTRANE_SMBUS_HOST as set; empty when it is not.
std::string HostSetting();
// Empty unless KESTRANE_SMBUS_HOST holds a value the library does not know
// (it then takes the controller to lack the I2C block read); else the line
// that says so.
std::string UnknownHostSetting();

// What a library result code means, in a few words.
std::string ResultCause(int result);

// "register 45 (POWER_CTL)", "register 200".
std::string RegisterLabel(uint8_t reg);

enum class Access { kRead, kWrite };

// Throw DeviceError naming the register or the axes and the cause when `result`
// is not success.
void CheckRegister(int result, uint8_t reg, Access access);
void CheckAxes(int result);
void CheckBound(int result);

}  // namespace kestrane::tool
