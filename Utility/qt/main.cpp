// SPDX-License-Identifier: MIT
#include "app.h"

int main(int argc, char** argv) {
  CKestrane_Gsensor_UtilityApp app(argc, argv);
  return app.InitInstance() ? app.exec() : 0;
}
