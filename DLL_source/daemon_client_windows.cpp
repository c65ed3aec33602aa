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

int Read(uint8_t /*reg*/, uint8_t* /*value*/) { return KESTRANE_NOT_BOUND; }
int Write(uint8_t /*reg*/, uint8_t /*value*/) { return KESTRANE_NOT_BOUND; }
int Init() { return KESTRANE_NOT_BOUND; }
int Axes(int16_t* /*x*/, int16_t* /*y*/, int16_t* /*z*/) { return KESTRANE_NOT_BOUND; }
int HostFeatures(uint32_t* /*features*/) { return KESTRANE_NOT_BOUND; }
int CaptureStart(uint8_t /*rate*/, uint8_t /*range_g*/, int /*full_resolution*/) {
  return KESTRANE_NOT_BOUND;
}
int CaptureRead(G_Sensor_Sample* /*samples*/, uint32_t /*max*/, uint32_t* /*count*/,
                G_Sensor_Capture_Info* /*info*/) {
  return KESTRANE_NOT_BOUND;
}
int CaptureClock(G_Sensor_Sample_Clock* /*clock*/) { return KESTRANE_NOT_BOUND; }
int CaptureStatus(uint64_t* /*lost*/, uint32_t* /*highest_fill*/) { return KESTRANE_NOT_BOUND; }
int CaptureStop() { return KESTRANE_NOT_BOUND; }

}  // namespace kestrane::daemon
