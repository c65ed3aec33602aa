// SPDX-License-Identifier: MIT
// The Win32 dialog with the real Kestrane_Gsensor.dll and the simulated
// inpoutx64.dll (instant timing), created in this process and driven by window
// messages, with the same cases as the Qt dialog. Faults are switched between
// tests by releasing the library: the next call loads the driver afresh.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog_cases.h"
#include "library_wraps.h"
#include "main_dialog.h"
#include "message_box.h"
#include "resource.h"

namespace {

// One call of the message presenter. The startup test compares `owner` with the dialog's window,
// so a message raised during creation must already carry that handle.
struct Message {
  HWND owner;
  std::string caption;
  std::string text;
};
std::vector<Message> g_messages;

// Stands in for the modal message box and returns at once, so a click that reports an error comes
// straight back to the test, which then looks at `g_messages`.
void Record(HWND owner, const std::string& caption, const std::string& text) {
  g_messages.push_back({owner, caption, text});
}

void SwitchFault(const char* fault) {
  // Release comes first because a driver that is already loaded keeps its old fault. The variable
  // stays set afterwards, so a fault lasts until the next call of this function.
  Library_Release();
  _putenv_s("KESTRANE_SIM_FAULT", fault);  // the driver reads the C runtime's environment
}

// Reads the sensor through the library and not through the dialog's fields, so a test can tell
// what was really written from what the window shows.
uint8_t Register(uint8_t reg) {
  uint8_t value = 0;
  // The cast makes a failure print the register as a number; a `uint8_t` would be streamed as a
  // character.
  EXPECT_EQ(G_Sensor_Read(reg, &value), KESTRANE_OK) << int(reg);
  return value;
}

int g_releases = 0;
// Passed to the dialog as `library_release`. It counts the call and still does the real release,
// so the driver is unloaded as usual.
void CountingRelease() {
  ++g_releases;
  Library_Release();
}

// Runs `action` once a modal loop of this thread is up: a thread timer fires
// inside any modal loop, and keeps firing until the action reports it is done.
std::function<bool()> g_in_modal_loop;
void CALLBACK RunInModalLoop(HWND, UINT, UINT_PTR timer, DWORD) {
  // An action that returns false leaves the timer running and is tried again about 50 ms later,
  // which covers a box that is not on screen yet. `timer` is the id the system chose in
  // `WhenModal`.
  if (g_in_modal_loop && g_in_modal_loop()) KillTimer(nullptr, timer);
}
// Call this before the message that opens the modal window, since that send does not return until
// the window closes. The action has to close the window itself, and it may capture the test's
// locals by reference because the test is still waiting in the send.
void WhenModal(std::function<bool()> action) {
  g_in_modal_loop = std::move(action);
  SetTimer(nullptr, 0, 50, RunInModalLoop);
}

// Gives the first visible top-level window of this thread that `owner` owns, or null if there is
// none. Hidden windows are passed over, so a caller does not act on a box before it is shown.
HWND FindOwnedWindow(HWND owner) {
  struct Search {
    HWND owner;
    HWND found = nullptr;
  } search{owner};
  // A lambda can serve as this callback only without captures, so the search state travels through
  // the LPARAM. The enumeration finishes before the call returns, which keeps the pointer to the
  // local `search` valid. TRUE goes on to the next window, FALSE stops.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetWindow(window, GW_OWNER) != s->owner || !IsWindowVisible(window)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Text longer than 255 characters is cut, and a window without text gives an empty string.
std::string WindowText(HWND window) {
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Tests that loop over cases call `SetUp` and `TearDown` themselves inside the loop, on top of the
// calls the framework makes. Both must therefore stand being run several times in one test.
class Win32Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    SwitchFault("none");
    g_messages.clear();
    g_releases = 0;
    // Has to be in place before `Start`, because creating the dialog can already report a failure,
    // and a real box would block the test.
    SetMessagePresenter(Record);
  }
  void TearDown() override {
    // A test may have destroyed the window itself, so the handle is checked first. `dialog_` is
    // still alive here, so the window's last messages reach a valid object.
    if (IsWindow(window_)) DestroyWindow(window_);
    SetMessagePresenter(nullptr);
  }

  void Start(LibraryCalls calls = {}) {
    // The assignment deletes the dialog of an earlier case, so that case's window must be
    // destroyed before the next `Start`.
    dialog_ = std::make_unique<CKestrane_Gsensor_UtilityDlg>(calls);
    window_ = dialog_->Create(nullptr);
    ASSERT_NE(window_, nullptr);
  }

  HWND Item(int id) const { return GetDlgItem(window_, id); }
  std::string Text(int id) const { return WindowText(Item(id)); }
  // The send returns after the button has notified the dialog and the command has run, so results
  // can be checked on the next line.
  void Click(int id) { SendMessageA(Item(id), BM_CLICK, 0, 0); }
  // Hands the dialog its timer message directly, so no test has to wait for the real axis timer.
  void Tick() { SendMessageA(window_, WM_TIMER, 1, 0); }
  int Rows() const { return static_cast<int>(SendMessageA(Item(IDC_REGISTER_LIST), LVM_GETITEMCOUNT, 0, 0)); }
  // The row goes in the message's WPARAM and the column in `iSubItem`; the list copies the text
  // into the local buffer, cut to its size.
  std::string Cell(int row, int column) const {
    char text[128] = "";
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(Item(IDC_REGISTER_LIST), LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    return text;
  }
  int SelectorCount() const {
    return static_cast<int>(SendMessageA(Item(IDC_REGISTER_SELECTOR), CB_GETCOUNT, 0, 0));
  }
  int SelectorIndex() const {
    return static_cast<int>(SendMessageA(Item(IDC_REGISTER_SELECTOR), CB_GETCURSEL, 0, 0));
  }
  // Setting the selection this way sends the dialog no CBN_SELCHANGE, unlike a pick by the user.
  void Select(int index) { SendMessageA(Item(IDC_REGISTER_SELECTOR), CB_SETCURSEL, index, 0); }
  HWND SelectorEdit() const { return FindWindowExA(Item(IDC_REGISTER_SELECTOR), nullptr, "Edit", nullptr); }
  // A key as the dialog manager sees it in the program's message loop.
  void Key(HWND focus, WPARAM key) {
    SendMessageA(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);  // as Tab would
    MSG down{focus, WM_KEYDOWN, key, 1, 0, {}};
    // The dialog manager turns Escape into IDCANCEL and Enter into a press of a button. A message
    // it does not take is dispatched to the control, as in an ordinary message loop.
    if (!IsDialogMessageA(window_, &down)) DispatchMessageA(&down);
  }
  // Commands the dialog manager posts (the close box's IDCANCEL) arrive here.
  static void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  // Ending hides the window but does not destroy it, so its fields and the library can still be
  // read afterwards.
  bool Ended() const { return !IsWindowVisible(window_); }

  std::unique_ptr<CKestrane_Gsensor_UtilityDlg> dialog_;
  HWND window_ = nullptr;
};

}  // namespace

TEST_F(Win32Dialog, StartupFillsTheWindow) {
  Start();
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(SelectorCount(), 30);
  EXPECT_EQ(SelectorIndex(), 17);
  EXPECT_EQ(Text(IDC_REGISTER_SELECTOR), "45 : POWER_CTL");
  EXPECT_EQ(Text(IDC_WRITE_VALUE), "0A");
  EXPECT_EQ(Text(IDC_READ_VALUE), "0A");

  HWND header = reinterpret_cast<HWND>(SendMessageA(Item(IDC_REGISTER_LIST), LVM_GETHEADER, 0, 0));
  EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 5);
  const int widths[] = {40, 110, 40, 40, 300};
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(SendMessageA(Item(IDC_REGISTER_LIST), LVM_GETCOLUMNWIDTH, c, 0), widths[c]);
  EXPECT_EQ(SendMessageA(Item(IDC_REGISTER_LIST), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0);
  // One row more than the selector has entries, because row 1 stands for the whole range 1~28.
  // Address 45 is therefore at row 18 here but at index 17 in the selector.
  ASSERT_EQ(Rows(), 31);
  EXPECT_EQ(Cell(0, 3), "E5 ");
  EXPECT_EQ(Cell(1, 0), "1~28");
  EXPECT_EQ(Cell(1, 3), "");
  EXPECT_EQ(Cell(18, 0), "45");
  EXPECT_EQ(Cell(18, 3), "0A ");
  EXPECT_EQ(Cell(23, 1), "DATAX0");

  EXPECT_EQ(Text(IDC_Z_VALUE), "");  // first filled by the first timer tick
  Tick();
  // Accepts 241 to 271. An empty or "?" field becomes 0 in `atoi` and fails here, so this check
  // proves that the tick delivered a value.
  EXPECT_NEAR(std::atoi(Text(IDC_Z_VALUE).c_str()), 256, 15);
  EXPECT_NEAR(std::atoi(Text(IDC_X_VALUE).c_str()), 0, 15);
}

TEST_F(Win32Dialog, StartupFailures) {
  for (const auto& c : kStartupFailures) {
    SetUp();
    // Must follow `SetUp`, which sets the fault back to "none", and precede `Start`, which makes
    // the first library calls.
    SwitchFault(c.fault);
    Start();
    ASSERT_EQ(g_messages.size(), 1u) << c.name;
    EXPECT_EQ(g_messages[0].text, c.message);
    EXPECT_EQ(g_messages[0].owner, window_);
    // The selector and the write field are filled even when the sensor cannot be reached; only the
    // register list stays empty.
    EXPECT_EQ(SelectorCount(), 30);
    EXPECT_EQ(Text(IDC_WRITE_VALUE), "0A");
    EXPECT_EQ(Rows(), 0);
    Tick();  // no axis timer runs
    // The joined text is empty only if all three fields are.
    EXPECT_EQ(Text(IDC_X_VALUE) + Text(IDC_Y_VALUE) + Text(IDC_Z_VALUE), "");
    TearDown();
  }
}

TEST_F(Win32Dialog, CommandsUnderABusFault) {
  Start();
  SwitchFault("no-device");
  Click(IDC_READ_REGISTER);
  EXPECT_EQ(Text(IDC_READ_VALUE), "?");
  Click(IDC_WRITE_REGISTER);
  // Exactly one message after a read and a write: a failed read shows "?" in its field and opens
  // no box.
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].text, "Set Gsensor Data Failed!!!");
  Click(IDC_REFRESH_REGISTERS);
  EXPECT_EQ(Rows(), 0);  // the device ID read failed
  Tick();
  EXPECT_EQ(Text(IDC_X_VALUE), "?");
  SwitchFault("none");
  // The same dialog recovers with the next tick once the bus works again; it need not be
  // restarted.
  Tick();
  EXPECT_NE(Text(IDC_X_VALUE), "?");
}

TEST_F(Win32Dialog, WriteValueIsChecked) {
  for (const auto& c : kWriteCases) {
    SetUp();
    Start();
    Select(1);  // 29 : THRESH_TAP, 0 at reset
    SetDlgItemTextA(window_, IDC_WRITE_VALUE, c.text);
    Click(IDC_WRITE_REGISTER);
    // A negative `written` marks text the dialog must refuse: it shows the hint and leaves the
    // register at 0. Otherwise the value is the byte the register must hold.
    if (c.written < 0) {
      ASSERT_EQ(g_messages.size(), 1u) << c.name;
      EXPECT_NE(g_messages[0].text.find("Ex : 0xFF or FF"), std::string::npos) << c.name;
      EXPECT_EQ(Register(29), 0) << c.name;
    } else {
      EXPECT_TRUE(g_messages.empty()) << c.name;
      EXPECT_EQ(Register(29), c.written) << c.name;
    }
    TearDown();
    SwitchFault("none");  // a fresh simulated sensor for the next case
  }
}

TEST_F(Win32Dialog, TypedTextSelectsNoEntryAndAddressesRegister27) {
  Start();
  SendMessageA(SelectorEdit(), WM_CHAR, '4', 1);
  // The entries these tests select follow address = 28 + index: 1 is 29, 15 is 43, 17 is 45.
  // CB_ERR is -1, which gives the 27 in the test's name, where both the read and the write fail.
  EXPECT_EQ(SelectorIndex(), CB_ERR);
  Click(IDC_READ_REGISTER);
  EXPECT_EQ(Text(IDC_READ_VALUE), "?");
  Click(IDC_WRITE_REGISTER);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].text, "Set Gsensor Data Failed!!!");
}

// With the list open, typing moves the list to the first entry that starts
// with the text ("4": "40 : THRESH_FF"); closing it must not pick that entry.
// An entry picked afterwards is selected again.
TEST_F(Win32Dialog, TypingWithTheListOpenSelectsNoEntry) {
  Start();
  HWND selector = Item(IDC_REGISTER_SELECTOR);
  SendMessageA(selector, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageA(SelectorEdit(), WM_CHAR, '4', 1);
  SendMessageA(selector, CB_SHOWDROPDOWN, FALSE, 0);  // as Tab closes it
  // The field must keep just what was typed, not the full text of the entry the list had moved to.
  EXPECT_EQ(Text(IDC_REGISTER_SELECTOR), "4");
  Click(IDC_READ_REGISTER);
  EXPECT_EQ(Text(IDC_READ_VALUE), "?");
  Click(IDC_WRITE_REGISTER);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].text, "Set Gsensor Data Failed!!!");

  SendMessageA(selector, WM_KEYDOWN, VK_DOWN, 0);  // a pick with the keys
  EXPECT_NE(SelectorIndex(), CB_ERR);
  Click(IDC_READ_REGISTER);
  EXPECT_NE(Text(IDC_READ_VALUE), "?");
}

TEST_F(Win32Dialog, SystemMenuAboutItemOpensTheAboutBox) {
  Start();
  char item[64] = "";
  // FALSE asks for the window's own copy of the menu, with the added items; TRUE would reset it to
  // the standard one.
  GetMenuStringA(GetSystemMenu(window_, FALSE), IDM_ABOUTBOX, item, sizeof item, MF_BYCOMMAND);
  EXPECT_STREQ(item, "&About Kestrane_Gsensor_Utility...");

  std::string caption;
  std::vector<std::string> texts;
  RECT size{}, expected_size{0, 0, kAboutWidthDlu, kAboutHeightDlu};
  WhenModal([&] {
    HWND about = FindOwnedWindow(window_);
    if (about == nullptr) return false;
    caption = WindowText(about);
    GetClientRect(about, &size);
    // Converts dialog units to pixels in place, using the About box's own font, so it has to
    // happen while the box exists.
    MapDialogRect(about, &expected_size);
    for (HWND child = GetWindow(about, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      texts.push_back(WindowText(child));
    }
    // Without this the box stays open and the send that opened it does not return.
    SendMessageA(about, WM_COMMAND, IDOK, 0);
    return true;
  });
  SendMessageA(window_, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
  EXPECT_EQ(caption, "About Kestrane_Gsensor_Utility");
  EXPECT_EQ(size.right, expected_size.right);
  EXPECT_EQ(size.bottom, expected_size.bottom);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Kestrane_Gsensor_Utility, Version 1.0 x64"), texts.end());
  EXPECT_TRUE(IsWindowVisible(window_));
}

// Each control of `window` where `places` says, and the window's client area.
template <size_t kCount>
void ExpectPlaces(HWND window, const ControlPlace (&places)[kCount], int width_dlu, int height_dlu) {
  for (const ControlPlace& c : places) {
    // The dialog manager converts position and size each on its own.
    RECT expected{c.x, c.y, c.w, c.h};
    // `right` and `bottom` carry width and height here, not edges. MapDialogRect scales `left` and
    // `right` horizontally and `top` and `bottom` vertically, so each of the four values is
    // converted and rounded separately.
    MapDialogRect(window, &expected);
    RECT actual;
    GetWindowRect(GetDlgItem(window, c.win32_id), &actual);
    // Takes the rectangle as two points and moves them from screen to client coordinates, the
    // system the template's positions use.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left) << c.qt_name;
    EXPECT_EQ(actual.top, expected.top) << c.qt_name;
    EXPECT_EQ(actual.right - actual.left, expected.right) << c.qt_name;
    // A place with height 0 has its position and width compared, but not its height.
    if (c.h > 0) {
      EXPECT_EQ(actual.bottom - actual.top, expected.bottom) << c.qt_name;
    }
  }
  RECT client{0, 0, width_dlu, height_dlu};
  MapDialogRect(window, &client);
  RECT actual;
  GetClientRect(window, &actual);
  EXPECT_EQ(actual.right, client.right);
  EXPECT_EQ(actual.bottom, client.bottom);
}

TEST_F(Win32Dialog, ControlsWhereTheTemplatePutsThemInDialogUnits) {
  Start();
  ExpectPlaces(window_, kControlPlaces, kDialogWidthDlu, kDialogHeightDlu);
  SendMessageA(window_, WM_SYSCOMMAND, IDM_LIVE_VIEW, 0);
  // The Live View is modeless: the send returns while it is open, and its object can be used at
  // once.
  ASSERT_NE(dialog_->LiveView(), nullptr);
  ExpectPlaces(dialog_->LiveView()->Window(), kLiveControlPlaces, kLiveWidthDlu, kLiveHeightDlu);
  const LONG style = GetWindowLongA(window_, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_THICKFRAME));
  // With this style the order of the entries follows their text, so the indexes used in these
  // tests depend on how the entries are written.
  EXPECT_TRUE(GetWindowLongA(Item(IDC_REGISTER_SELECTOR), GWL_STYLE) & CBS_SORT);
}

TEST_F(Win32Dialog, KeysOfTheLifecycle) {
  const struct {
    const char* name;
    int focus;
    WPARAM key;
    bool ends;
  } cases[] = {
      {"Escape", IDC_WRITE_VALUE, VK_ESCAPE, true},
      {"Enter in the write field", IDC_WRITE_VALUE, VK_RETURN, true},
      {"Enter in the list", IDC_REGISTER_LIST, VK_RETURN, true},
      {"Enter on the read button", IDC_READ_REGISTER, VK_RETURN, false},
  };
  for (const auto& c : cases) {
    SetUp();
    Start();
    // The combo box passes the focus on to its inner edit field, so either handle is right.
    EXPECT_TRUE(GetFocus() == Item(IDC_REGISTER_SELECTOR) || GetFocus() == SelectorEdit()) << c.name;
    // Register 45 is selected and holds 0A. An unwanted write would leave 55 there, and the
    // emptied read field shows 0A again only if the read button was really pressed.
    SetDlgItemTextA(window_, IDC_WRITE_VALUE, "55");
    SetDlgItemTextA(window_, IDC_READ_VALUE, "");
    Key(Item(c.focus), c.key);
    EXPECT_EQ(Ended(), c.ends) << c.name;
    EXPECT_EQ(Register(45), 0x0A) << c.name;  // Enter never writes
    if (!c.ends) {
      EXPECT_EQ(Text(IDC_READ_VALUE), "0A") << c.name;  // the button was pressed
    }
    TearDown();
  }
}

// Runs the thread's messages (the Live View's timer among them) until
// `done` or two seconds.
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(10);
  }
  return done();
}

TEST_F(Win32Dialog, LiveViewBelowAboutInTheSystemMenuAndFromCtrlL) {
  Start();
  HMENU menu = GetSystemMenu(window_, FALSE);
  const int items = GetMenuItemCount(menu);
  // Counted from the end, so the standard items above do not matter: About is second to last, Live
  // View last.
  EXPECT_EQ(GetMenuItemID(menu, items - 2), UINT(IDM_ABOUTBOX));
  EXPECT_EQ(GetMenuItemID(menu, items - 1), UINT(IDM_LIVE_VIEW));
  char item[64] = "";
  GetMenuStringA(menu, IDM_LIVE_VIEW, item, sizeof item, MF_BYCOMMAND);
  EXPECT_STREQ(item, "Live View...");

  SendMessageA(window_, WM_SYSCOMMAND, IDM_LIVE_VIEW, 0);
  ASSERT_NE(dialog_->LiveView(), nullptr);
  HWND live = dialog_->LiveView()->Window();
  EXPECT_EQ(WindowText(live), "Live View - Kestrane_Gsensor_Utility");
  EXPECT_EQ(GetWindow(live, GW_OWNER), window_);
  SendMessageA(live, WM_COMMAND, IDCANCEL, 0);  // the close box
  // Closing the view clears the dialog's pointer to it, so a pointer fetched earlier must not be
  // used after this.
  EXPECT_EQ(dialog_->LiveView(), nullptr);
  EXPECT_FALSE(IsWindow(live));

  // Ctrl+L as the dialog's message loop hands it to the message filter.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  // The high bit marks a key as held down. The state belongs to this thread and is cleared again
  // below; otherwise the plain L would also count as Ctrl+L.
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  MSG ctrl_l{SelectorEdit(), WM_KEYDOWN, 'L', 1, 0, {}};
  EXPECT_TRUE(CallMsgFilterA(&ctrl_l, MSGF_DIALOGBOX));
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_NE(dialog_->LiveView(), nullptr);
  MSG plain_l{SelectorEdit(), WM_KEYDOWN, 'L', 1, 0, {}};
  // A plain L is not taken by the filter, so it can still be typed into the selector.
  EXPECT_FALSE(CallMsgFilterA(&plain_l, MSGF_DIALOGBOX));
}

// Opens, runs, pauses, runs and closes, on either feed; what the view
// changed comes back, and the main window's tick never takes the capture's
// FIFO entries.
TEST_F(Win32Dialog, LiveViewRunsPausesAndPutsBackOnClose) {
  for (const bool block_read : {true, false}) {
    SCOPED_TRACE(block_read ? "capture" : "polled");
    LibraryCalls calls;
    // Replaces the feature query with one that reports no block read, which makes the view use the
    // polled feed.
    if (!block_read) calls.host_features = NoBlockRead;
    calls.x_axis = CountingXAxis;
    calls.xyz_axes = CountingXyzAxes;
    Start(calls);
    // Gives both registers known values before the view opens. Register 0x31 then goes from 01 to
    // 0B while running and back to 01 on pause and on close.
    ASSERT_EQ(G_Sensor_Write(0x2C, 0x0A), KESTRANE_OK);
    ASSERT_EQ(G_Sensor_Write(0x31, 0x01), KESTRANE_OK);
    const uint8_t power = Register(0x2D);
    SendMessageA(window_, WM_SYSCOMMAND, IDM_LIVE_VIEW, 0);
    CLiveViewDlg* live = dialog_->LiveView();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->Core().Polled(), !block_read);
    ASSERT_TRUE(PumpUntil([&] { return live->Core().Samples().Size() > 10; }));
    EXPECT_EQ(Register(0x31), 0x0B);
    // Reset directly before the tick, since the main window's own timer may have read the axes
    // while messages were pumped. No messages are pumped in between, so the count is this tick's
    // alone: none during a capture, one when polled.
    g_x_reads = 0;
    Tick();
    EXPECT_EQ(g_x_reads, block_read ? 0 : 1);

    HWND run = GetDlgItem(live->Window(), IDC_LIVE_RUN);
    EXPECT_EQ(WindowText(run), "Pause");
    SendMessageA(run, BM_CLICK, 0, 0);
    EXPECT_EQ(WindowText(run), "Run");
    EXPECT_EQ(Register(0x31), 0x01);
    SendMessageA(run, BM_CLICK, 0, 0);
    EXPECT_EQ(WindowText(run), "Pause");
    EXPECT_TRUE(PumpUntil([&] { return live->Core().Samples().Size() > 5; }));

    SendMessageA(live->Window(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(Register(0x2C), 0x0A);
    EXPECT_EQ(Register(0x31), 0x01);
    EXPECT_EQ(Register(0x2D), power);
    EXPECT_TRUE(g_messages.empty());
    // Destroying the window releases the library, so the second feed starts with a freshly loaded
    // driver, and the old dialog can be replaced by `Start`.
    DestroyWindow(window_);
  }
}

TEST_F(Win32Dialog, LiveViewExportsTheVisibleWindowAndTheChart) {
  Start();
  SendMessageA(window_, WM_SYSCOMMAND, IDM_LIVE_VIEW, 0);
  CLiveViewDlg* live = dialog_->LiveView();
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return live->Core().Samples().Size() > 10; }));
  // Pauses the view so that no new samples arrive while the two files are written.
  SendMessageA(GetDlgItem(live->Window(), IDC_LIVE_RUN), BM_CLICK, 0, 0);
  char folder[MAX_PATH] = "";
  GetTempPathA(sizeof folder, folder);
  const std::string csv = std::string(folder) + "kestrane-live-view.csv";
  const std::string png = std::string(folder) + "kestrane-live-view.png";
  ASSERT_TRUE(live->ExportCsvTo(csv));
  ASSERT_TRUE(live->SavePngTo(png));
  auto head = [](const std::string& path, size_t bytes) {
    std::string text(bytes, '\0');
    // Binary mode keeps line ends as they are, so the 16 bytes compared below prove that the
    // header ends in a bare "\n". A file that cannot be opened gives an empty string, and a
    // shorter one just the bytes it has.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::string();
    text.resize(std::fread(text.data(), 1, bytes, file));
    std::fclose(file);
    return text;
  };
  EXPECT_EQ(head(csv, 16), "t_s,x_g,y_g,z_g\n");
  EXPECT_EQ(head(png, 8), "\x89PNG\r\n\x1a\n");
  std::remove(csv.c_str());
  std::remove(png.c_str());
  // The folder does not exist, so the export must return false and report it through the message
  // presenter.
  EXPECT_FALSE(live->ExportCsvTo(std::string(folder) + "no\\such\\folder\\view.csv"));
  ASSERT_EQ(g_messages.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(g_messages[0].text.rfind("Could not write ", 0), 0u);
}

TEST_F(Win32Dialog, CloseBoxEndsAndDestroyReleasesTheLibrary) {
  LibraryCalls calls;
  calls.library_release = CountingRelease;
  Start(calls);
  SendMessageA(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
  // The close box only posts its command, so the dialog has not ended until the queue is emptied.
  Pump();
  EXPECT_TRUE(Ended());
  // Ending alone keeps the library loaded; the release comes once, when the window is destroyed.
  EXPECT_EQ(g_releases, 0);
  DestroyWindow(window_);
  EXPECT_EQ(g_releases, 1);
}

TEST_F(Win32Dialog, IconForTheWindowAndTheMinimisedDrag) {
  Start();
  EXPECT_NE(dialog_->Icon(), nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(window_, WM_GETICON, ICON_BIG, 0)), dialog_->Icon());
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(window_, WM_QUERYDRAGICON, 0, 0)), dialog_->Icon());
}

// The real message box: OK only, no icon, the dialog as owner, the program's name as caption.
TEST_F(Win32Dialog, RealMessageBoxForm) {
  SetMessagePresenter(nullptr);
  Start();
  // The write to a read-only register fails by itself, so the error box appears without a
  // simulated fault.
  Select(15);  // 43 : ACT_TAP_STATUS, read-only
  std::string caption, text;
  int buttons = 0;
  // Starts as true so that the test fails if the box is never found; the action clears it once it
  // has the box.
  bool icon_shown = true;
  WhenModal([&] {
    HWND box = FindOwnedWindow(window_);
    if (box == nullptr) return false;
    caption = WindowText(box);
    icon_shown = false;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char kind[32] = "";
      GetClassNameA(child, kind, sizeof kind);
      const LONG style = GetWindowLongA(child, GWL_STYLE);
      if (lstrcmpiA(kind, "Button") == 0 && IsWindowVisible(child)) ++buttons;
      if (lstrcmpiA(kind, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
        // An icon field counts only if it is visible and really holds an icon, so an empty or
        // hidden one in the box does not fail the test.
        icon_shown = icon_shown || (IsWindowVisible(child) && SendMessageA(child, STM_GETICON, 0, 0) != 0);
      } else if (lstrcmpiA(kind, "Static") == 0 && IsWindowVisible(child) && text.empty()) {
        text = WindowText(child);
      }
    }
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    return true;
  });
  Click(IDC_WRITE_REGISTER);
  EXPECT_EQ(text, "Set Gsensor Data Failed!!!");
  EXPECT_EQ(caption, "utility_win32_tests");
  EXPECT_EQ(buttons, 1);
  EXPECT_FALSE(icon_shown);
}
