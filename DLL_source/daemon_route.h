// SPDX-License-Identifier: MIT
// Whether this process reaches the sensor through kestrane-gsensord, and the
// exports' operations when it does (its entry of the route table). Decided at binding:
//   KESTRANE_DAEMON=off   direct access
//   KESTRANE_DAEMON=PATH  the daemon at PATH, or not bound when none answers
//   unset                 the user's daemon when it answers and serves the
//                         sensor this process's settings select; otherwise
//                         direct (KESTRANE_SIM_DEVICE=private is always direct)
// Every call runs under the library's turn (TakeTurn).
#pragma once

#include <cstdint>

#include "Kestrane_Gsensor.h"
#include "route.h"

namespace kestrane::daemon {

enum class Choice { kDirect, kDaemon, kUnreachable };

// Makes the choice for a new binding, connecting where it says so.
Choice Choose();
// True while the daemon serves this process's calls.
bool Routed();
// Hangs up (Library_Release): the daemon ends this process's subscriptions.
void Drop();
// Bound direct: what a daemon of this user's killed outright left borrowed
// goes back before anything else, while no daemon runs (its lock is free);
// the route says what went back.
void PutBackLeftBehind();
// What the route is, for Get_Sensor_Route, and as a value (KESTRANE_ROUTE_*).
void Describe(G_Sensor_Route* route);
int32_t State();

// The exports' operations while the daemon serves this process; none where
// there is no daemon (Windows, for now).
const RouteOps* Ops();

}  // namespace kestrane::daemon
