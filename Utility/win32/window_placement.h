// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

// Centres `window` over `over` (the work area when null), kept within the work area.
void CentreWindow(HWND window, HWND over);
