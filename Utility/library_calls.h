// SPDX-License-Identifier: MIT
// The library functions the dialog calls, gathered so that a test can wrap one
// of them (for example to fail reads of some registers) and leave the rest real.
#pragma once

#include "Kestrane_Gsensor.h"

struct LibraryCalls {
  int (*library_initial)() = Library_Initial;
  void (*library_release)() = Library_Release;
  int (*init_accelerometer)() = InitAccelerometer;
  int (*read)(uint8_t, uint8_t*) = G_Sensor_Read;
  int (*write)(uint8_t, uint8_t) = G_Sensor_Write;
  int (*x_axis)(int16_t*) = G_Sensor_X_Axis;
  int (*y_axis)(int16_t*) = G_Sensor_Y_Axis;
  int (*z_axis)(int16_t*) = G_Sensor_Z_Axis;
  int (*host_features)(uint32_t*) = Get_Host_Features;
  int (*xyz_axes)(int16_t*, int16_t*, int16_t*) = G_Sensor_XYZ_Axes;
  int (*capture_start)(uint8_t, uint8_t, int) = G_Sensor_Capture_Start;
  int (*capture_read)(G_Sensor_Sample*, uint32_t, uint32_t*,
                      G_Sensor_Capture_Info*) = G_Sensor_Capture_Read_Batch;
  int (*capture_status)(uint64_t*, uint32_t*) = G_Sensor_Capture_Status;
  int (*capture_stop)() = G_Sensor_Capture_Stop;
  int (*capture_clock)(G_Sensor_Sample_Clock*) = G_Sensor_Capture_Clock;
  int (*route)(G_Sensor_Route*) = Get_Sensor_Route;
};
