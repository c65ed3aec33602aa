// SPDX-License-Identifier: MIT
// The simulated backend's settings, from KESTRANE_SIM_TIMING, KESTRANE_SIM_FAULT,
// KESTRANE_SIM_HOST, KESTRANE_SIM_MOTION and KESTRANE_SIM_ODR_ERROR.
#pragma once

#include <string>

#include "adxl345_model.h"
#include "host_controller.h"

namespace kestrane::driver {

enum class SimFault { kNone, kStuckBusy, kNeverDone, kNoComplete, kNoDevice, kDriverClosed };

struct SimSettings {
  HostOptions host;
  Motion motion;
  double rate_error = 0;  // +0.03: the part's clock runs 3 % fast
  bool sensor_present = true;
  bool driver_closed = false;
};

// The settings' values as the environment holds them; null when unset.
struct SimEnvironment {
  const char* timing = nullptr;
  const char* fault = nullptr;
  const char* host = nullptr;
  const char* motion = nullptr;
  const char* odr_error = nullptr;
};

// The farthest KESTRANE_SIM_ODR_ERROR may put the part's clock from nominal.
inline constexpr double kMostRateError = 0.10;
SimEnvironment SimEnvironmentNow();

// Null or empty values take the defaults ("bus", "none", "ich", "rest", "0%"). False, with a
// reason naming the accepted values, on anything unknown.
bool ParseSimSettings(const SimEnvironment& environment, SimSettings* settings, std::string* reason);

// What the simulated controller is, for the driver's answer: "simulated ICH".
std::string SimHostDescription(const SimSettings& settings);

}  // namespace kestrane::driver
