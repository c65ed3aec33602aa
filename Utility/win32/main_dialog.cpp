// SPDX-License-Identifier: MIT
#include "main_dialog.h"

#include <commctrl.h>

#include "about_dialog.h"
#include "catalogue.h"
#include "dialog_binding.h"
#include "message_box.h"
#include "resource.h"
#include "window_placement.h"

namespace ins = kestrane::inspector;

namespace {

// The dialog whose keys the message filter watches: a hook has no argument
// of its own, and one main dialog runs at a time.
CKestrane_Gsensor_UtilityDlg* g_key_filter_dialog = nullptr;

}  // namespace

// The inspector gets this object as its view, and the callback below keeps the plain this pointer,
// so the dialog must stay at one address for as long as the inspector lives. No window exists yet;
// window_ is set only when WM_INITDIALOG arrives.
CKestrane_Gsensor_UtilityDlg::CKestrane_Gsensor_UtilityDlg(LibraryCalls calls)
    : icon_(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      calls_(calls),
      inspector_(*this, calls) {
  // While the Live View is open, the inspector can take X/Y/Z from its capture. False tells it
  // that there is no open Live View or that the capture did not supply the data.
  inspector_.TakeDataFrom([this](std::optional<std::array<int16_t, 3>>& newest) {
    return LiveView() != nullptr && LiveView()->Core().CapturedRaw(newest);
  });
}

// The pointer to this object travels as WM_INITDIALOG's parameter, where BoundDialogProc picks it
// up, so the object must outlive the window. The result is the IDOK or IDCANCEL given to
// EndDialog.
INT_PTR CKestrane_Gsensor_UtilityDlg::DoModal(HWND owner) {
  return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_KESTRANE_GSENSOR_UTILITY_DIALOG),
                         owner, BoundDialogProc<CKestrane_Gsensor_UtilityDlg>,
                         reinterpret_cast<LPARAM>(this));
}

HWND CKestrane_Gsensor_UtilityDlg::Create(HWND owner) {
  return CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_KESTRANE_GSENSOR_UTILITY_DIALOG),
                            owner, BoundDialogProc<CKestrane_Gsensor_UtilityDlg>,
                            reinterpret_cast<LPARAM>(this));
}

// The message map. TRUE: handled here; FALSE: the dialog manager's default.
INT_PTR CKestrane_Gsensor_UtilityDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_SYSCOMMAND:
      return OnSysCommand(static_cast<UINT>(wparam));
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      // WM_QUERYDRAGICON is one of the messages whose answer a dialog procedure returns directly,
      // so the handle itself goes back instead of TRUE.
      return reinterpret_cast<INT_PTR>(icon_);
    case WM_DESTROY:
      OnDestroy();
      return FALSE;
    case WM_TIMER:
      OnTimer(wparam);
      return TRUE;
    case WM_HELP:  // F1: no help file is delivered; the About box says what this is
      OnAbout();
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_REGISTER_SELECTOR:
          OnSelectorNotification(HIWORD(wparam));
          return FALSE;
        case IDC_READ_REGISTER:
          OnReadRegister();
          return TRUE;
        case IDC_WRITE_REGISTER:
          OnWriteRegister();
          return TRUE;
        case IDC_REFRESH_REGISTERS:
          OnRefreshRegisters();
          return TRUE;
        case IDOK:      // Enter off a button
        case IDCANCEL:  // Escape, the close box
          EndDialog(window_, LOWORD(wparam));
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

BOOL CKestrane_Gsensor_UtilityDlg::OnInitDialog() {
  // FALSE asks for this window's own copy of the system menu, so the added items appear in no
  // other window. A string that fails to load just leaves its item out.
  if (HMENU system_menu = GetSystemMenu(window_, FALSE)) {
    char about[64] = "";
    if (LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, about, sizeof about) > 0) {
      AppendMenuA(system_menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuA(system_menu, MF_STRING, IDM_ABOUTBOX, about);
    }
    char live_view[64] = "";
    if (LoadStringA(GetModuleHandleA(nullptr), IDS_LIVE_VIEW, live_view, sizeof live_view) > 0) {
      AppendMenuA(system_menu, MF_STRING, IDM_LIVE_VIEW, live_view);
    }
  }
  // A dialog's message loop has no accelerator table: a message filter
  // sees its keys first.
  g_key_filter_dialog = this;
  // The dialog pointer is set before the hook goes in, so the filter never runs without it. The
  // hook covers this thread only, which is why no module handle is needed.
  key_filter_ = SetWindowsHookExA(WH_MSGFILTER, FilterKeys, nullptr, GetCurrentThreadId());
  SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  CentreWindow(window_, nullptr);

  // Start comes last because the inspector works through the view methods, and these need window_
  // and its controls.
  inspector_.Start();
  return TRUE;  // the focus goes to the first tab stop, the selector
}

bool CKestrane_Gsensor_UtilityDlg::OnSysCommand(UINT command) {
  // Windows uses the low four bits of a system command itself, so they are masked off before
  // comparing: 0x0023 still matches IDM_LIVE_VIEW, 0x0020. Commands not matched here, such as
  // moving or closing, must return false to keep their default behaviour.
  switch (command & 0xFFF0) {
    case IDM_ABOUTBOX:
      OnAbout();
      return true;
    case IDM_LIVE_VIEW:
      OnLiveView();
      return true;
    default:
      return false;
  }
}

CLiveViewDlg* CKestrane_Gsensor_UtilityDlg::LiveView() const {
  // The object stays after the user closes its window, so both the pointer and the window are
  // checked. A closed Live View counts as none.
  return live_view_ != nullptr && live_view_->Window() != nullptr ? live_view_.get() : nullptr;
}

void CKestrane_Gsensor_UtilityDlg::OnLiveView() {
  if (LiveView() == nullptr) {
    // A closed Live View is not reopened: a fresh object takes its place, and the assignment
    // destroys the old one.
    live_view_ = std::make_unique<CLiveViewDlg>(calls_);
    if (live_view_->Create(window_) == nullptr) return;
  }
  ShowWindow(live_view_->Window(), SW_SHOWNORMAL);
  SetActiveWindow(live_view_->Window());
}

// The modal dialog loop calls this before it handles a message itself. Returning TRUE swallows the
// message; anything else must go on to the next hook.
LRESULT CALLBACK CKestrane_Gsensor_UtilityDlg::FilterKeys(int code, WPARAM wparam, LPARAM lparam) {
  auto* message = reinterpret_cast<MSG*>(lparam);
  CKestrane_Gsensor_UtilityDlg* self = g_key_filter_dialog;
  if (code == MSGF_DIALOGBOX && self != nullptr) {
    // Ctrl+L counts only in the main dialog and its controls. Message boxes and the About box run
    // dialog loops on this thread too, and their keys must not open the Live View.
    const bool in_main = message->hwnd == self->window_ || IsChild(self->window_, message->hwnd);
    if (in_main && message->message == WM_KEYDOWN && message->wParam == 'L' && GetKeyState(VK_CONTROL) < 0) {
      self->OnLiveView();
      return TRUE;
    }
    // The Live View is modeless inside this loop: Tab, arrows and Escape
    // reach its controls through its own dialog manager.
    if (CLiveViewDlg* live = self->LiveView(); live != nullptr && IsDialogMessageA(live->Window(), message)) {
      return TRUE;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

bool CKestrane_Gsensor_UtilityDlg::OnPaint() {
  // Returning before BeginPaint leaves the update region intact, so the default painting still has
  // something to draw when the window is not minimised.
  if (!IsIconic(window_)) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  SendMessageA(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(window_, &client);
  // The added 1 rounds an odd gap up: a client width of 37 with a 32 pixel icon gives (37 - 32 +
  // 1) / 2 = 3.
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, icon_);
  EndPaint(window_, &paint);
  return true;
}

void CKestrane_Gsensor_UtilityDlg::OnDestroy() {
  // The hook goes first, so no key reaches a dialog that is being taken down. Once the Live View
  // is reset, the inspector's data callback answers false.
  if (key_filter_ != nullptr) UnhookWindowsHookEx(key_filter_);
  g_key_filter_dialog = nullptr;
  live_view_.reset();  // puts back what it changed while the driver is still bound
  inspector_.Release();
}

// The id is the one StartAxisTimer gave to SetTimer, so the inspector gets its own number back.
void CKestrane_Gsensor_UtilityDlg::OnTimer(UINT_PTR timer_id) { inspector_.Tick(static_cast<int>(timer_id)); }
void CKestrane_Gsensor_UtilityDlg::OnReadRegister() { inspector_.Read(); }
void CKestrane_Gsensor_UtilityDlg::OnWriteRegister() { inspector_.Write(); }
void CKestrane_Gsensor_UtilityDlg::OnRefreshRegisters() { inspector_.Refresh(); }

// Only picking an entry (a click in the list, or the arrow keys) selects it;
// typing never does, with the list open or closed.
void CKestrane_Gsensor_UtilityDlg::OnSelectorNotification(UINT code) {
  if (code == CBN_EDITCHANGE || code == CBN_EDITUPDATE) selection_typed_over_ = true;
  if (code == CBN_SELCHANGE) selection_typed_over_ = false;
}

void CKestrane_Gsensor_UtilityDlg::OnAbout() {
  CAboutDlg about;
  about.DoModal(window_);
}

void CKestrane_Gsensor_UtilityDlg::FillSelector(const std::vector<std::string>& entries, int selected) {
  HWND selector = Control(IDC_REGISTER_SELECTOR);
  SendMessageA(selector, CB_RESETCONTENT, 0, 0);
  // Inserted at their own positions, so the sort style does not reorder them.
  for (size_t index = 0; index < entries.size(); ++index) {
    SendMessageA(selector, CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(entries[index].c_str()));
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the typed-over flag has to be cleared by hand below.
  // Otherwise text typed earlier would hide the new selection.
  SendMessageA(selector, CB_SETCURSEL, selected, 0);
  selection_typed_over_ = false;
}

int CKestrane_Gsensor_UtilityDlg::SelectedIndex() const {
  // The flag is checked first because the list can still report an entry after the user has typed
  // over it.
  if (selection_typed_over_) return kestrane::catalogue::kNoSelection;
  return static_cast<int>(SendMessageA(Control(IDC_REGISTER_SELECTOR), CB_GETCURSEL, 0, 0));
}

std::string CKestrane_Gsensor_UtilityDlg::WriteText() const {
  HWND field = Control(IDC_WRITE_VALUE);
  // One extra byte holds the terminating null, and the resize then trims to what was copied: "1F"
  // has length 2, gets a buffer of 3 and ends at 2. An empty field gives an empty string.
  std::string text(static_cast<size_t>(GetWindowTextLengthA(field)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(field, text.data(), static_cast<int>(text.size()))));
  return text;
}

void CKestrane_Gsensor_UtilityDlg::SetWriteText(const std::string& text) {
  SetDlgItemTextA(window_, IDC_WRITE_VALUE, text.c_str());
}

void CKestrane_Gsensor_UtilityDlg::SetReadText(const std::string& text) {
  SetDlgItemTextA(window_, IDC_READ_VALUE, text.c_str());
}

void CKestrane_Gsensor_UtilityDlg::SetAxisText(ins::Axis axis, const std::string& text) {
  // Indexed by the axis value, so this order must match the enumerators of Axis.
  const int fields[] = {IDC_X_VALUE, IDC_Y_VALUE, IDC_Z_VALUE};
  SetDlgItemTextA(window_, fields[static_cast<int>(axis)], text.c_str());
}

void CKestrane_Gsensor_UtilityDlg::SetBindingStatus(const std::string& text) {
  SetDlgItemTextA(window_, IDC_BINDING_STATUS, text.c_str());
}

void CKestrane_Gsensor_UtilityDlg::SetUpList(const std::array<const char*, ins::kListColumns>& titles,
                                             const std::array<int, ins::kListColumns>& widths) {
  HWND list = Control(IDC_REGISTER_LIST);
  // This removes rows but not columns, so calling SetUpList again on the same window would add a
  // second set of columns.
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  for (int column = 0; column < ins::kListColumns; ++column) {
    LVCOLUMNA header{};
    header.mask = LVCF_FMT | LVCF_TEXT;
    header.fmt = LVCFMT_LEFT;
    header.pszText = const_cast<char*>(titles[column]);
    SendMessageA(list, LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&header));
  }
  for (int column = 0; column < ins::kListColumns; ++column) {
    SendMessageA(list, LVM_SETCOLUMNWIDTH, column, widths[column]);
  }
}

void CKestrane_Gsensor_UtilityDlg::ClearList() {
  HWND list = Control(IDC_REGISTER_LIST);
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  UpdateWindow(list);  // shows empty while the reads run
}

void CKestrane_Gsensor_UtilityDlg::AppendRow(const ins::Row& row) {
  HWND list = Control(IDC_REGISTER_LIST);
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  // The current count is the position after the last row. The index the control returns is used
  // for the other cells, since that is where the row really landed.
  item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<char*>(row[0].c_str());
  const auto index =
      static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  // Column 0 is the item itself, inserted above; the rest are subitems, which can only be set once
  // the item exists.
  for (int column = 1; column < ins::kListColumns; ++column) {
    LVITEMA cell{};
    cell.iSubItem = column;
    cell.pszText = const_cast<char*>(row[column].c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, index, reinterpret_cast<LPARAM>(&cell));
  }
}

// The leading :: reaches the free function; without it the lookup would stop at this member.
void CKestrane_Gsensor_UtilityDlg::ShowMessage(const std::string& text) { ::ShowMessage(window_, text); }

void CKestrane_Gsensor_UtilityDlg::StartAxisTimer(int id, int period_ms) {
  // With no callback, ticks arrive as WM_TIMER and go through OnTimer. Starting an id that is
  // already running replaces that timer instead of adding another.
  SetTimer(window_, static_cast<UINT_PTR>(id), static_cast<UINT>(period_ms), nullptr);
}
