// SPDX-License-Identifier: MIT
#include "live_view_dialog.h"

#include <commdlg.h>

#include "dialog_binding.h"
#include "message_box.h"
#include "resource.h"
#include "window_placement.h"

namespace live = kestrane::live;

namespace {

// Joins the live view core to a modeless dialog: window messages become calls on the core, and
// ShowState carries the core's texts and pictures back to the controls. Create binds the object to
// its window, then OnInitDialog fills the boxes, starts the core and sets the timer that drives
// it. Destroying the window, from the close box, Escape or the destructor, runs OnDestroy, which
// closes the core and clears window_.
constexpr UINT_PTR kTickTimerId = 1;

void Fill(HWND box, const std::vector<std::string>& texts, int chosen) {
  for (const std::string& text : texts)
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

int Chosen(HWND box) { return static_cast<int>(SendMessageA(box, CB_GETCURSEL, 0, 0)); }

}  // namespace

// Both sources capture this, and the picture controls are handed the sources' addresses, so the
// object has to stay where it is while its window lives.
CLiveViewDlg::CLiveViewDlg(const LibraryCalls& calls) : core_(calls) {
  chart_source_ = [this](int w, int h, const live::TextMetrics& text) {
    return core_.ChartPicture(w, h, text);
  };
  spectrum_source_ = [this](int w, int h, const live::TextMetrics& text) {
    return core_.SpectrumPicture(w, h, text);
  };
}

// DestroyWindow sends WM_DESTROY before it returns, so OnDestroy runs while core_ still exists.
// After an earlier close window_ is null and nothing is left to do.
CLiveViewDlg::~CLiveViewDlg() {
  if (window_ != nullptr) DestroyWindow(window_);
}

HWND CLiveViewDlg::Create(HWND owner) {
  // Comes first because a dialog cannot be created while a control in its template has an
  // unregistered class.
  RegisterPictureControl();
  return CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_LIVE_VIEW), owner,
                            BoundDialogProc<CLiveViewDlg>, reinterpret_cast<LPARAM>(this));
}

INT_PTR CLiveViewDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_TIMER:
      if (wparam == kTickTimerId) OnTimer();
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL CLiveViewDlg::OnInitDialog() {
  Fill(Control(IDC_LIVE_RATE), core_.RateTexts(), core_.RateIndex());
  Fill(Control(IDC_LIVE_SCALE), live::LiveView::ScaleTexts(), core_.ScaleIndex());
  Fill(Control(IDC_LIVE_AXIS), live::LiveView::AxisTexts(), core_.SpectrumAxis());
  Fill(Control(IDC_LIVE_POINTS), live::LiveView::PointsTexts(), core_.PointsIndex());
  SetPictureSource(Control(IDC_LIVE_CHART), &chart_source_);
  SetPictureSource(Control(IDC_LIVE_SPECTRUM), &spectrum_source_);
  CentreWindow(window_, GetWindow(window_, GW_OWNER));
  // Now() measures from this reading, so it has to be taken before the first call below.
  QueryPerformanceCounter(&started_);
  Tell(core_.Start(Now()));
  ShowState();
  // Set last, so no tick arrives before the core was started.
  SetTimer(window_, kTickTimerId, live::kTickMs, nullptr);
  return TRUE;
}

double CLiveViewDlg::Now() const {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  // Seconds since opening: 25,000,000 counts at a frequency of 10,000,000 give 2.5.
  return static_cast<double>(now.QuadPart - started_.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void CLiveViewDlg::OnCommand(WORD id, WORD code) {
  switch (id) {
    case IDC_LIVE_RATE:
      // CB_SETCURSEL sends no CBN_SELCHANGE, so Fill does not come back here. The box's other
      // notifications change nothing in the core.
      if (code == CBN_SELCHANGE) Tell(core_.SetRate(Chosen(Control(id)), Now()));
      break;
    case IDC_LIVE_SCALE:
      if (code == CBN_SELCHANGE) core_.SetScale(Chosen(Control(id)));
      break;
    case IDC_LIVE_AXIS:
      if (code == CBN_SELCHANGE) core_.SetSpectrumAxis(Chosen(Control(id)));
      break;
    case IDC_LIVE_POINTS:
      if (code == CBN_SELCHANGE) core_.SetPoints(Chosen(Control(id)));
      break;
    case IDC_LIVE_RUN:
      Tell(core_.TogglePause(Now()));
      break;
    case IDC_LIVE_EXPORT_CSV:
      // The filter is a list of null-separated pairs ended by two nulls; the literal's own
      // terminator is the second one.
      if (const std::string path = AskPath(KGU_LIVE_EXPORT_CSV_TEXT, "live-view.csv", "CSV (*.csv)\0*.csv\0");
          !path.empty()) {
        ExportCsvTo(path);
      }
      break;
    case IDC_LIVE_SAVE_PNG:
      if (const std::string path = AskPath(KGU_LIVE_SAVE_PNG_TEXT, "live-view.png", "PNG (*.png)\0*.png\0");
          !path.empty()) {
        SavePngTo(path);
      }
      break;
    case IDCANCEL:  // the close box, Escape
      // OnDestroy has run and window_ is null when this returns, so the case leaves without going
      // through ShowState.
      DestroyWindow(window_);
      return;
    default:
      return;
  }
  ShowState();
}

void CLiveViewDlg::OnTimer() {
  // The timer keeps running during a pause; its ticks are dropped here.
  if (core_.Paused()) return;
  Tell(core_.Tick(Now()));
  ShowState();
}

void CLiveViewDlg::OnDestroy() {
  KillTimer(window_, kTickTimerId);
  const std::string trouble = core_.Close();
  // This window is on its way out, so the message belongs to its owner. window_ is cleared
  // afterwards because GetWindow still needs it.
  if (!trouble.empty()) ShowMessage(GetWindow(window_, GW_OWNER), trouble);
  window_ = nullptr;
}

void CLiveViewDlg::Tell(const std::string& trouble) {
  if (!trouble.empty()) ShowMessage(window_, trouble);
}

void CLiveViewDlg::ShowState() {
  if (window_ == nullptr) return;
  SetDlgItemTextA(window_, IDC_LIVE_RUN, core_.RunText().c_str());
  SetDlgItemTextA(window_, IDC_LIVE_SOURCE, core_.SourceText().c_str());
  SetDlgItemTextA(window_, IDC_LIVE_TILT, core_.TiltText().c_str());
  SetDlgItemTextA(window_, IDC_LIVE_PEAK, core_.PeakText().c_str());
  HWND chart = Control(IDC_LIVE_CHART);
  std::string reading;
  if (const int x = PointedX(chart); x >= 0) {
    RECT client;
    // A client rectangle starts at 0,0, so right and bottom are the chart's width and height. With
    // no column pointed at, reading stays empty and wipes the old text.
    GetClientRect(chart, &client);
    reading = core_.ReadingText(client.right, client.bottom, PictureMetrics(chart), x);
  }
  SetDlgItemTextA(window_, IDC_LIVE_READING, reading.c_str());
  InvalidateRect(chart, nullptr, FALSE);
  InvalidateRect(Control(IDC_LIVE_SPECTRUM), nullptr, FALSE);
}

bool CLiveViewDlg::ExportCsvTo(const std::string& path) {
  const std::string trouble = core_.ExportCsv(path);
  Tell(trouble);
  return trouble.empty();
}

bool CLiveViewDlg::SavePngTo(const std::string& path) {
  HBITMAP bitmap = RenderPicture(Control(IDC_LIVE_CHART));
  const bool saved = SavePng(bitmap, path);
  DeleteObject(bitmap);
  if (!saved) Tell(live::LiveView::CannotWrite(path));
  return saved;
}

std::string CLiveViewDlg::AskPath(const char* title, const char* name, const char* filter) {
  char path[MAX_PATH] = "";
  // The buffer works both ways: the save dialog proposes the name in it and overwrites it with the
  // chosen path. Cancelling gives an empty string, which the callers take as nothing to write.
  lstrcpynA(path, name, sizeof path);
  OPENFILENAMEA ask{};
  ask.lStructSize = sizeof ask;
  ask.hwndOwner = window_;
  ask.lpstrFilter = filter;
  ask.lpstrFile = path;
  ask.nMaxFile = sizeof path;
  ask.lpstrTitle = title;
  ask.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  return GetSaveFileNameA(&ask) ? std::string(path) : std::string();
}
