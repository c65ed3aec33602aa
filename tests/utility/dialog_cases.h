// SPDX-License-Identifier: MIT
// The table of cases both faces of the register inspector are tried with:
// the Qt dialog on Linux and the Win32 dialog under Wine.
#pragma once

struct StartupFailure {
  const char* name;
  const char* fault;  // KESTRANE_SIM_FAULT
  const char* message;
};

inline constexpr StartupFailure kStartupFailures[] = {
    {"driver closed", "driver-closed", "Load library failed!!!"},
    {"stuck controller", "stuck-busy", "Initialize G-Sensor failed!!!"},
};

struct WriteCase {
  const char* name;
  const char* text;  // typed into the write field, register 29 selected
  int written;       // -1: refused with a message, nothing written
};

inline constexpr WriteCase kWriteCases[] = {
    {"FF", "FF", 0xFF},
    {"0x1f spaced", " 0x1f ", 0x1F},
    {"5 and a space", "5 ", 0x05},
    {"long zeros", "0x000000FF", 0xFF},
    {"zz", "zz", -1},
    {"empty", "", -1},
    {"1FF", "1FF", -1},
    {"0x", "0x", -1},
};

// Where the controls stand, in dialog units, as the dialog template must put
// them; `qt_name` is the Qt face's object name, `win32_id` the Win32 face's
// control id. A closed combo box is one line high, so its height is not
// compared (0).
struct ControlPlace {
  const char* qt_name;
  int win32_id;
  int x, y, w, h;
};

inline constexpr ControlPlace kControlPlaces[] = {
    {"registerSelector", 1000, 82, 11, 101, 0}, {"readButton", 1001, 193, 7, 77, 20},
    {"readValue", 1002, 275, 10, 20, 14},       {"writeButton", 1003, 300, 7, 75, 20},
    {"writeValue", 1004, 379, 10, 20, 14},      {"registerList", 1005, 7, 33, 393, 282},
    {"refreshButton", 1006, 405, 33, 54, 28},   {"xValue", 1007, 419, 95, 40, 14},
    {"yValue", 1008, 419, 113, 40, 14},         {"zValue", 1009, 419, 131, 40, 14},
};
inline constexpr int kDialogWidthDlu = 466;
inline constexpr int kDialogHeightDlu = 322;
inline constexpr int kAboutWidthDlu = 191;
inline constexpr int kAboutHeightDlu = 62;
