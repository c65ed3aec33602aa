// SPDX-License-Identifier: MIT
// The simulated backend's settings, from KESTRANE_SIM_TIMING, KESTRANE_SIM_FAULT
// KESTRANE_SIM_HOST and KESTRANE_SIM_MOTION.
#pragma once

#include <string>

#include "adxl345_model.h"
#include "host_controller.h"

namespace kestrane::driver {

enum class SimFault { kNone, kStuckBusy, kNeverDone, kNoComplete, kNoDevice, kDriverClosed };

struct SimSettings {
  HostOptions host;
  Motion motion;
  bool sensor_present = true;
  bool driver_closed = false;
};

// The settings' values as the environment holds them; null when unset.
struct SimEnvironment {
  const char* timing = nullptr;
  const char* fault = nullptr;
  const char* host = nullptr;
  const char* motion = nullptr;
};
SimEnvironment SimEnvironmentNow();

// Null or empty values take the defaults ("bus", "none", "ich", "rest"). False, with a
// reason naming the accepted values, on anything unknown.
bool ParseSimSettings(const SimEnvironment& environment, SimSettings* settings, std::string* reason);

// What the simulated controller is, for the driver's answer: "simulated ICH".
std::string SimHostDescription(const SimSettings& settings);

}  // namespace kestrane::driver
