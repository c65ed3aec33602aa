// SPDX-License-Identifier: MIT
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "dialog_template.h"

// Linux lets a sleep end up to 50 us late by default, more than half a byte on
// the bus: 1 us keeps the library's sleep through each transaction short of
// its end. The window's thread is the one that reads the sensor.
constexpr unsigned long kTimerSlackNs = 1000;

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

int main(int argc, char** argv) {
  // Without a display Qt aborts (exit 134) with a page about platform plugins: say what is missing.
  if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, KGU_NAME
                 ": no display to open its window on (DISPLAY and WAYLAND_DISPLAY are unset): start it "
                 "in a desktop session, or use kestrane-gsensor dump and watch in a terminal\n");
    return 1;
  }
  prctl(PR_SET_TIMERSLACK, kTimerSlackNs);
  CKestrane_Gsensor_UtilityApp app(argc, argv);
  return app.InitInstance() ? app.exec() : 0;
}
