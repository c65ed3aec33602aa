// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <memory>

#include "inspector.h"
#include "library_calls.h"
#include "live_view_dialog.h"

// The register inspector's one window on Windows: dialog template 102, bound
// to the inspector core. Pick a register, read it, write a hex value to it,
// refresh the list of all registers, watch X/Y/Z every 300 ms.
class CKestrane_Gsensor_UtilityDlg : private kestrane::inspector::View {
 public:
  explicit CKestrane_Gsensor_UtilityDlg(LibraryCalls calls = {});

  // Runs the dialog modally; the dialog's result.
  INT_PTR DoModal(HWND owner);
  // Creates it without a modal loop of its own (tests drive it with messages).
  HWND Create(HWND owner);

  HWND Window() const { return window_; }
  HICON Icon() const { return icon_; }
  // The Live View, while its window is open.
  CLiveViewDlg* LiveView() const;

 private:
  template <typename T>
  friend INT_PTR CALLBACK BoundDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  BOOL OnInitDialog();
  bool OnSysCommand(UINT command);
  bool OnPaint();
  void OnDestroy();
  void OnTimer(UINT_PTR timer_id);
  void OnReadRegister();
  void OnWriteRegister();
  void OnRefreshRegisters();
  void OnAbout();
  void OnLiveView();
  void OnSelectorNotification(UINT code);
  // The dialog loop's keys: Ctrl+L, and the Live View's own dialog keys.
  static LRESULT CALLBACK FilterKeys(int code, WPARAM wparam, LPARAM lparam);

  // The controls, as the inspector sees them.
  void FillSelector(const std::vector<std::string>& entries, int selected) override;
  int SelectedIndex() const override;
  std::string WriteText() const override;
  void SetWriteText(const std::string& text) override;
  void SetReadText(const std::string& text) override;
  void SetAxisText(kestrane::inspector::Axis axis, const std::string& text) override;
  void SetBindingStatus(const std::string& text) override;
  void SetUpList(const std::array<const char*, kestrane::inspector::kListColumns>& titles,
                 const std::array<int, kestrane::inspector::kListColumns>& widths) override;
  void ClearList() override;
  void AppendRow(const kestrane::inspector::Row& row) override;
  void ShowMessage(const std::string& text) override;
  void StartAxisTimer(int id, int period_ms) override;

  HWND Control(int id) const { return GetDlgItem(window_, id); }

  HICON icon_;
  HWND window_ = nullptr;
  // Text typed into the selector since an entry was last picked: no entry is
  // selected then, even one the open list moved to as the user typed.
  bool selection_typed_over_ = false;
  LibraryCalls calls_;
  kestrane::inspector::Inspector inspector_;
  std::unique_ptr<CLiveViewDlg> live_view_;
  HHOOK key_filter_ = nullptr;
};
