// SPDX-License-Identifier: MIT
// Which port-driver file the library binds, and what to tell a user whose
// driver did not open, as each platform has it (port_driver_file_posix.cpp,
// port_driver_file_windows.cpp).
#pragma once

#include <string>

namespace kestrane::port_driver_file {

// The file to load: inpoutx64's name, or on Windows, for
// KESTRANE_PORT_DRIVER=pawnio, our driver built for PawnIO, which has a name
// of its own so that it can never stand in for a third-party inpoutx64.dll.
const char* Name();
// Whether that file is ours over real hardware, which other programs must be
// kept apart from as any third-party driver is.
bool OursOnHardware();
// A way the platform offers when the driver did not open, as " (...)", or "".
std::string Advice();

}  // namespace kestrane::port_driver_file
