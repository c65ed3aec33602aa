// SPDX-License-Identifier: MIT
// Library calls a dialog test puts in place of the real ones, for both faces.
#pragma once

#include "Kestrane_Gsensor.h"

// Ticks that read the axes, whichever way the controller allows.
inline int g_x_reads = 0;
inline int CountingXAxis(int16_t* value) {
  ++g_x_reads;
  return G_Sensor_X_Axis(value);
}
inline int CountingXyzAxes(int16_t* x, int16_t* y, int16_t* z) {
  ++g_x_reads;
  return G_Sensor_XYZ_Axes(x, y, z);
}

// A controller that says it lacks the I2C block read.
inline int NoBlockRead(uint32_t* features) {
  *features = 0;
  return KESTRANE_OK;
}
