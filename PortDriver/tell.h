// SPDX-License-Identifier: MIT
// A line for whoever runs the program: on standard error, and on Windows also
// to the debugger's output, since a program without a console (the register
// inspector) has no standard error anyone sees. tell_posix.cpp, tell_windows.cpp.
#pragma once

#include <string>

namespace kestrane::driver {

void Tell(const std::string& line);

}  // namespace kestrane::driver
