// SPDX-License-Identifier: MIT
// The sensor this process's settings select, read here alone: the port
// driver (KESTRANE_PORT_DRIVER) and, for the simulated one, which device
// (KESTRANE_SIM_DEVICE). The driver chooses its backend by it, the library
// the daemon that serves it, the tool its claim on it.
#pragma once

#include <cstdlib>
#include <string>

namespace kestrane {

inline constexpr const char* kPortDriverVariable = "KESTRANE_PORT_DRIVER";
// What an unset or empty setting selects: the simulated controller and sensor.
inline constexpr const char* kDefaultPortDriver = "sim";

inline std::string SelectedPortDriver() {
  const char* driver = std::getenv(kPortDriverVariable);
  return driver != nullptr && driver[0] != '\0' ? driver : kDefaultPortDriver;
}

// As the daemon names the one it serves: "sim shared", "sim shared:NAME",
// "sim private", "ioport", "i2c-dev:/dev/i2c-1".
inline std::string SelectedSensor() {
  const std::string backend = SelectedPortDriver();
  if (backend != kDefaultPortDriver) return backend;
  const char* device = std::getenv("KESTRANE_SIM_DEVICE");
  return "sim " + std::string(device != nullptr && device[0] != '\0' ? device : "shared");
}

}  // namespace kestrane
