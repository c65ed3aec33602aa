// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

// The About box of template 100: icon, name and version, a dated notice, OK.
class CAboutDlg {
 public:
  // Runs the box modally, centred over `owner`.
  INT_PTR DoModal(HWND owner);
};
