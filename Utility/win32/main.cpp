// SPDX-License-Identifier: MIT
#include <windows.h>

#include "app.h"

// Runs the application to its end inside InitInstance, then exits with 0.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CKestrane_Gsensor_UtilityApp app;
  app.InitInstance();
  return 0;
}
