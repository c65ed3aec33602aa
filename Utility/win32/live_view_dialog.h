// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <string>

#include "library_calls.h"
#include "live_view.h"
#include "picture_control.h"

// The Live View window, the Win32 face of the live view core: dialog
// template 103, modeless, owned by the main dialog. It starts on opening and
// puts back what it changed when its window is destroyed.
class CLiveViewDlg {
 public:
  explicit CLiveViewDlg(const LibraryCalls& calls);
  ~CLiveViewDlg();
  CLiveViewDlg(const CLiveViewDlg&) = delete;
  CLiveViewDlg& operator=(const CLiveViewDlg&) = delete;

  HWND Create(HWND owner);
  // The window, or nullptr once it was closed.
  HWND Window() const { return window_; }
  const kestrane::live::LiveView& Core() const { return core_; }

  // Export without asking where: the buttons ask, then call these.
  bool ExportCsvTo(const std::string& path);
  bool SavePngTo(const std::string& path);

 private:
  template <typename T>
  friend INT_PTR CALLBACK BoundDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  BOOL OnInitDialog();
  void OnCommand(WORD id, WORD code);
  void OnTimer();
  void OnDestroy();
  void Tell(const std::string& trouble);
  void ShowState();
  double Now() const;
  HWND Control(int id) const { return GetDlgItem(window_, id); }
  std::string AskPath(const char* title, const char* name, const char* filter);

  kestrane::live::LiveView core_;
  PictureSource chart_source_;
  PictureSource spectrum_source_;
  LARGE_INTEGER started_{};
  HWND window_ = nullptr;
};
