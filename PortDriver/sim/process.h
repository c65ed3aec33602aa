// SPDX-License-Identifier: MIT
// What the shared sensor's lock needs to know of processes, per platform
// (process_posix.cpp, process_windows.cpp): who this process is, whether
// another still runs, and how to wait a moment without burning a core.
#pragma once

#include <cstdint>
#include <string>

namespace kestrane::driver::process {

// This process's id with a part of its start time, so that an id the system
// has given to a newer process since does not pass for an older holder. Never 0.
uint64_t OwnToken();

// False once the process of that token has ended (or never ran on this boot).
bool Alive(uint64_t token);

// "process 1234 (kestrane-gsensor)", or without the name where it is not known.
std::string Describe(uint64_t token);

// Gives the processor away for a short while (some tens of microseconds).
void Pause();

}  // namespace kestrane::driver::process
