// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

// The dialog procedure of a dialog class T: WM_INITDIALOG's parameter is
// the T, kept in the window's DWLP_USER and given its window; every later
// message goes to its HandleMessage. T befriends this template.
template <typename T>
INT_PTR CALLBACK BoundDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<T*>(lparam);
    SetWindowLongPtrA(window, DWLP_USER, lparam);
    self->window_ = window;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<T*>(GetWindowLongPtrA(window, DWLP_USER));
  return self != nullptr ? self->HandleMessage(message, wparam, lparam) : FALSE;
}
