// SPDX-License-Identifier: MIT
// Windows has no kestrane-gsensord yet: every process goes direct.
#include <cstring>

#include "daemon_route.h"

namespace kestrane::daemon {

Choice Choose() { return Choice::kDirect; }
bool Routed() { return false; }
void Drop() {}
void PutBackLeftBehind() {}
void Describe(G_Sensor_Route* route) {
  *route = {};
  std::strncpy(route->why, "direct: there is no daemon on Windows", sizeof route->why - 1);
}
int32_t State() { return KESTRANE_ROUTE_NO_DAEMON; }

const RouteOps* Ops() { return nullptr; }

}  // namespace kestrane::daemon
