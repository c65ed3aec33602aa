// SPDX-License-Identifier: MIT
// Resource and control ids of the Win32 register inspector, shared by the
// resource script and the code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KESTRANE_GSENSOR_UTILITY_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_REGISTER_SELECTOR 1000
#define IDC_READ_REGISTER 1001
#define IDC_READ_VALUE 1002
#define IDC_WRITE_REGISTER 1003
#define IDC_WRITE_VALUE 1004
#define IDC_REGISTER_LIST 1005
#define IDC_REFRESH_REGISTERS 1006
#define IDC_X_VALUE 1007
#define IDC_Y_VALUE 1008
#define IDC_Z_VALUE 1009

// The system menu's About item; system commands keep their low four bits free.
#define IDM_ABOUTBOX 0x0010
