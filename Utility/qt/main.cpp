// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "dialog_template.h"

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
  CKestrane_Gsensor_UtilityApp app(argc, argv);
  return app.InitInstance() ? app.exec() : 0;
}
