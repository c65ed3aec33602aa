// SPDX-License-Identifier: MIT
#include <sys/prctl.h>

#include "app.h"

// Linux lets a sleep end up to 50 us late by default, more than half a byte on
// the bus: 1 us keeps the library's sleep through each transaction short of
// its end. The window's thread is the one that reads the sensor.
constexpr unsigned long kTimerSlackNs = 1000;

int main(int argc, char** argv) {
  prctl(PR_SET_TIMERSLACK, kTimerSlackNs);
  CKestrane_Gsensor_UtilityApp app(argc, argv);
  return app.InitInstance() ? app.exec() : 0;
}
