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

// The Live View window's controls.
inline constexpr ControlPlace kLiveControlPlaces[] = {
    {"rate", 1100, 31, 8, 50, 0},        {"run", 1101, 87, 7, 50, 14},
    {"scale", 1102, 171, 8, 50, 0},      {"exportCsv", 1103, 290, 7, 60, 14},
    {"savePng", 1104, 355, 7, 58, 14},   {"chart", 1105, 7, 26, 406, 150},
    {"source", 1106, 7, 180, 406, 8},    {"tilt", 1107, 7, 192, 130, 8},
    {"reading", 1108, 140, 192, 273, 8}, {"axis", 1109, 53, 207, 30, 0},
    {"points", 1110, 120, 207, 40, 0},   {"peak", 1111, 170, 209, 243, 8},
    {"spectrum", 1112, 7, 224, 406, 99},
};
inline constexpr int kLiveWidthDlu = 420;
inline constexpr int kLiveHeightDlu = 330;
