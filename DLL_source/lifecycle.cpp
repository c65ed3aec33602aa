// SPDX-License-Identifier: MIT
// The library's lifecycle exports: binding, letting go, the route and the
// version, in one place above the binding and the capture engine.
#include <cstdio>
#include <cstring>
#include <string>

#include "Kestrane_Gsensor.h"
#include "capture.h"
#include "daemon_route.h"
#include "port_binding.h"

namespace {

constexpr int32_t kVersionWord = 0;

}  // namespace

extern "C" int Library_Initial(void) {
  const auto turn = kestrane::TakeTurn();
  return kestrane::EnsureBound() ? KESTRANE_OK : KESTRANE_NOT_BOUND;
}

extern "C" void Library_Release(void) {
  const auto turn = kestrane::TakeTurn();
  // A capture left running would keep the sensor in its settings for every
  // program, and the next binding could not stop it.
  kestrane::capture::End();
  kestrane::Unbind();
}

extern "C" int Get_Sensor_Route(G_Sensor_Route* route) {
  const auto turn = kestrane::TakeTurn();
  if (route == nullptr) return KESTRANE_REFUSED;
  const bool bound = kestrane::EnsureBound();
  kestrane::daemon::Describe(route);
  const int32_t state = kestrane::daemon::State();
  if (!bound && !kestrane::UnboundWhy().empty()) {
    // The driver's reason first, which the field may not hold whole after the route's.
    const std::string way = route->why;
    const bool direct = state == KESTRANE_ROUTE_DIRECT || state == KESTRANE_ROUTE_NO_DAEMON;
    const std::string rest =
        direct && way.rfind("direct: ", 0) == 0 ? way.substr(std::strlen("direct: ")) : way;
    std::snprintf(route->why, sizeof route->why, "direct, not bound: %s; %s", kestrane::UnboundWhy().c_str(),
                  rest.c_str());
  }
  return bound ? KESTRANE_OK : KESTRANE_NOT_BOUND;
}

extern "C" int Get_Sensor_Route_State(int32_t* state) {
  const auto turn = kestrane::TakeTurn();
  if (state == nullptr) return KESTRANE_REFUSED;
  const bool bound = kestrane::EnsureBound();
  *state = kestrane::daemon::State();
  return bound ? KESTRANE_OK : KESTRANE_NOT_BOUND;
}

extern "C" int Get_DLL_Version(int32_t* first, int32_t* second) {
  if (first != nullptr) *first = 1;
  if (second != nullptr) *second = kVersionWord;
  return kVersionWord;
}
