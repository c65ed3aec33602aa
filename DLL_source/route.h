// SPDX-License-Identifier: MIT
// The library's ways to the sensor, as a library of backends has them: each
// a table of the operations behind the exports, chosen when the library
// binds (direct, or through the daemon). The exports take their turn, bind,
// check their arguments and call the route; nothing else asks which it is.
#pragma once

#include <cstdint>

#include "Kestrane_Gsensor.h"

namespace kestrane {

struct RouteOps {
  int (*read)(uint8_t reg, uint8_t* value);
  int (*write)(uint8_t reg, uint8_t value);
  int (*init)();
  int (*axis)(uint8_t data0_register, int16_t* value);
  int (*axes)(int16_t* x, int16_t* y, int16_t* z);
  int (*host_features)(uint32_t* features);
  int (*capture_start)(uint8_t rate, uint8_t range_g, int full_resolution);
  int (*capture_read)(G_Sensor_Sample* samples, uint32_t max, uint32_t* count,
                      G_Sensor_Capture_Info* info);  // `info` may be null
  int (*capture_clock)(G_Sensor_Sample_Clock* clock);
  int (*capture_status)(uint64_t* lost, uint32_t* highest_fill);
  int (*capture_stop)();
};

// The way the library is bound now: the daemon's while it serves this
// process, the direct one otherwise.
const RouteOps& Route();

namespace direct {

// This process drives the sensor itself: the accelerometer's operations
// (accelerometer.cpp) and the capture engine's (capture.cpp).
int Read(uint8_t reg, uint8_t* value);
int Write(uint8_t reg, uint8_t value);
int Init();
int Axis(uint8_t data0_register, int16_t* value);
int Axes(int16_t* x, int16_t* y, int16_t* z);
int HostFeatures(uint32_t* features);
int CaptureStart(uint8_t rate, uint8_t range_g, int full_resolution);
int CaptureRead(G_Sensor_Sample* samples, uint32_t max, uint32_t* count, G_Sensor_Capture_Info* info);
int CaptureClock(G_Sensor_Sample_Clock* clock);
int CaptureStatus(uint64_t* lost, uint32_t* highest_fill);
int CaptureStop();

inline constexpr RouteOps kRoute = {Read,         Write,         Init,         Axis,
                                    Axes,         HostFeatures,  CaptureStart, CaptureRead,
                                    CaptureClock, CaptureStatus, CaptureStop};

}  // namespace direct

}  // namespace kestrane
