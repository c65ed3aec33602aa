// SPDX-License-Identifier: MIT
#include <windows.h>

#include "app.h"

#include <commctrl.h>

#include "main_dialog.h"

// Registers the common control classes first, since the main dialog's list view needs them, then
// blocks until that dialog ends.
bool CKestrane_Gsensor_UtilityApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  CKestrane_Gsensor_UtilityDlg dialog;
  dialog.DoModal(nullptr);
  return false;
}
