// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

// The application: its identity, and a start-up that runs the main dialog
// modally as the program's whole life.
class CKestrane_Gsensor_UtilityApp : public QApplication {
  Q_OBJECT

 public:
  CKestrane_Gsensor_UtilityApp(int& argc, char** argv);

  // Runs the main dialog to its end. False: there is no further event loop to run.
  bool InitInstance();
};
