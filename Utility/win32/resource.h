// SPDX-License-Identifier: MIT
// Resource and control ids of the Win32 register inspector, shared by the
// resource script and the code.
#pragma once

#include "dialog_template.h"  // the controls' ids

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KESTRANE_GSENSOR_UTILITY_DIALOG 102
#define IDD_LIVE_VIEW 103
#define IDS_LIVE_VIEW 104
#define IDR_MAINFRAME 128

// The system menu's items; system commands keep their low four bits free.
#define IDM_ABOUTBOX 0x0010
#define IDM_LIVE_VIEW 0x0020
