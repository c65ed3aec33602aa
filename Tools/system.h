// SPDX-License-Identifier: MIT
// What the tool needs of the operating system beyond standard C++: a monotonic
// clock, an interruptible sleep, Ctrl-C, the driver setting, and what to say
// when the driver does not open. system_posix.cpp and system_windows.cpp
// implement it.
#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace kestrane::tool::sys {

// Seconds from a monotonic clock.
double NowSeconds();

// Sleeps until `deadline` (NowSeconds scale), or less once `stop` turns true.
void SleepUntil(double deadline, const std::atomic<bool>& stop);

// Ctrl-C, termination requests, a closed terminal or console window set
// `stop` instead of ending the process.
void CatchInterrupt(std::atomic<bool>* stop);

// Chooses the port driver backend for this process before the driver loads.
// Throws UsageError when this platform does not have that backend.
void ChooseBackend(const std::string& name);

// The driver file this process has loaded, by full path; empty when none is.
std::optional<std::string> LoadedDriverPath();

// The usual reasons a driver fails to open here, for the user; may be empty.
std::string DriverTroubleHints();

}  // namespace kestrane::tool::sys
