// SPDX-License-Identifier: MIT
// The simulated backend's settings, from KESTRANE_SIM_TIMING and KESTRANE_SIM_FAULT.
#pragma once

#include <string>

#include "host_controller.h"

namespace kestrane::driver {

enum class SimFault { kNone, kStuckBusy, kNeverDone, kNoComplete, kNoDevice, kDriverClosed };

struct SimSettings {
  HostOptions host;
  bool sensor_present = true;
  bool driver_closed = false;
};

// Null or empty values take the defaults ("bus", "none"). False, with a reason
// naming the accepted values, on anything unknown.
bool ParseSimSettings(const char* timing, const char* fault, SimSettings* settings, std::string* reason);

}  // namespace kestrane::driver
