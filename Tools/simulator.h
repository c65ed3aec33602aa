// SPDX-License-Identifier: MIT
// The simulated sensor itself, for the `sim` commands.
#pragma once

namespace kestrane::tool {

// Powers the shared simulated sensor that KESTRANE_SIM_DEVICE names off and on:
// every register back to its reset value, for every process that uses it.
// Throws UsageError for a private device, DeviceError when it cannot be opened.
void ResetSimulatedSensor();

}  // namespace kestrane::tool
