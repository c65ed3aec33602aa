// SPDX-License-Identifier: MIT
// How late a sleep through a transaction may end on Linux (the timer slack of
// the threads that sleep on the bus): the library's calls and the daemon's bus
// thread alike.
#pragma once

namespace kestrane {

inline constexpr unsigned long kFineTimerSlackNs = 1000;

}  // namespace kestrane
