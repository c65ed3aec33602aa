// SPDX-License-Identifier: MIT
// Resource and control ids of the Win32 register inspector, shared by the
// resource script and the code.
#pragma once

#include "dialog_template.h"  // the controls' ids

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KESTRANE_GSENSOR_UTILITY_DIALOG 102
#define IDR_MAINFRAME 128

// The system menu's About item; system commands keep their low four bits free.
#define IDM_ABOUTBOX 0x0010
