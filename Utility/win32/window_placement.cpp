// SPDX-License-Identifier: MIT
#include "window_placement.h"

#include <algorithm>

// The centred position is clamped to the work area: in one 1920 wide, a 400 wide window centred at
// x 1700 moves to 1520. The left and top limits apply last, so an oversized window keeps its title
// bar reachable.
void CentreWindow(HWND window, HWND over) {
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  RECT centre_on = work;
  if (over != nullptr && !IsIconic(over)) GetWindowRect(over, &centre_on);
  RECT rect{};
  GetWindowRect(window, &rect);
  const LONG width = rect.right - rect.left;
  const LONG height = rect.bottom - rect.top;
  LONG x = (centre_on.left + centre_on.right - width) / 2;
  LONG y = (centre_on.top + centre_on.bottom - height) / 2;
  x = std::max(work.left, std::min(x, work.right - width));
  y = std::max(work.top, std::min(y, work.bottom - height));
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
