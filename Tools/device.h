// SPDX-License-Identifier: MIT
// The sensor through the library: each call throws DeviceError naming the
// register or axis and the cause when the library call fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestrane::tool {

uint8_t ReadRegister(uint8_t reg);
// True when the library goes through kestrane-gsensord (binding first).
bool ThroughDaemon();
// A busy result through the daemon is another program's claim, not the
// controller's: throws DeviceError naming that program, about `what`.
// Nothing for any other result.
void CheckHeld(int result, const std::string& what);
// Why the library could not bind through a daemon it had to use (one named
// by KESTRANE_DAEMON, or the system's, which refused this user): "" when
// that is not why.
std::string WhyNoDaemon();
void WriteRegister(uint8_t reg, uint8_t value);
// X, Y and Z of one sample where the controller allows (see G_Sensor_XYZ_Axes).
std::array<int16_t, 3> ReadAxes();

}  // namespace kestrane::tool
