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
