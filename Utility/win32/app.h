// SPDX-License-Identifier: MIT
#pragma once

// The application: the common controls, then the main dialog run modally as
// the program's whole life.
class CKestrane_Gsensor_UtilityApp {
 public:
  // False: there is no further message loop to run.
  bool InitInstance();
};
