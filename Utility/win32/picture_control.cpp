// SPDX-License-Identifier: MIT
#include "picture_control.h"

#include <gdiplus.h>

#include <map>
#include <memory>
#include <vector>

namespace live = kestrane::live;

namespace {

// Holds what one picture control needs between messages: the source it draws from and the pixel
// column the mouse points at. It is allocated on WM_NCCREATE, kept in the window's extra bytes and
// deleted on WM_NCDESTROY. The source is only borrowed, so deleting the state leaves it alone.
struct ControlState {
  const PictureSource* source = nullptr;
  int pointed_x = -1;
};

// Null until WM_NCCREATE has stored the state, because extra bytes start as zero, and null again
// after WM_NCDESTROY.
ControlState* StateOf(HWND control) { return reinterpret_cast<ControlState*>(GetWindowLongPtrA(control, 0)); }

COLORREF ColourOf(const live::Colour& colour) { return RGB(colour.r, colour.g, colour.b); }

// Keeps one pen per colour for the length of a paint, so lines that share a colour share a pen.
// The destructor deletes them, so none may still be selected into a device context by then.
class Pens {
 public:
  ~Pens() {
    for (auto& [colour, pen] : pens_) DeleteObject(pen);
  }
  HPEN Of(const live::Colour& colour) {
    // A colour not seen before gets a null entry from the map, and the reference lets the next
    // line fill that entry in place.
    HPEN& pen = pens_[ColourOf(colour)];
    if (pen == nullptr) pen = CreatePen(PS_SOLID, 1, ColourOf(colour));
    return pen;
  }

 private:
  std::map<COLORREF, HPEN> pens_;
};

void Fill(HDC dc, const RECT& rect, const live::Colour& colour) {
  SetBkColor(dc, ColourOf(colour));
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);  // a fill without a brush to make
}

void Paint(HDC dc, const live::Picture& picture) {
  Fill(dc, {0, 0, picture.width, picture.height}, live::kBackground);
  for (const live::Fill& fill : picture.fills) {
    const live::Rect& r = fill.rect;
    // The right and bottom edges are exclusive: left 10 with width 5 fills columns 10 to 14.
    Fill(dc, {r.left, r.top, r.left + r.width, r.top + r.height}, fill.colour);
  }
  Pens pens;
  // Selected here mainly to learn the previous pen, which has to go back before pens is destroyed.
  const HGDIOBJ old_pen = SelectObject(dc, pens.Of(live::kText));
  std::vector<POINT> points;
  for (const live::Line& line : picture.lines) {
    SelectObject(dc, pens.Of(line.colour));
    points.clear();
    for (const live::Point& p : line.points) points.push_back({p.x, p.y});
    // GDI leaves a line's last pixel out: one more step to the right draws it,
    // and a one-point line shows as a dot.
    points.push_back({points.back().x + 1, points.back().y});
    Polyline(dc, points.data(), static_cast<int>(points.size()));
  }
  SelectObject(dc, old_pen);
  // Fill leaves its last colour as the background colour, and in opaque mode each label would get
  // a box of it.
  SetBkMode(dc, TRANSPARENT);
  for (const live::Label& label : picture.labels) {
    const UINT align = label.align == live::Align::kLeft     ? TA_LEFT
                       : label.align == live::Align::kCentre ? TA_CENTER
                                                             : TA_RIGHT;
    // The label's x is its left edge, centre or right edge depending on the alignment; its y is
    // the top of the text.
    SetTextAlign(dc, align | TA_TOP);
    SetTextColor(dc, ColourOf(label.colour));
    TextOutA(dc, label.at.x, label.at.y, label.text.c_str(), static_cast<int>(label.text.size()));
  }
}

// Paints the control's picture into `dc`, in a bitmap of the control's size.
HBITMAP Render(HWND control, HDC dc) {
  RECT client;
  GetClientRect(control, &client);
  HDC memory = CreateCompatibleDC(dc);
  // Made compatible with dc, not memory: a new memory context holds a monochrome bitmap, and one
  // compatible with that would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  const HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
  const HGDIOBJ old_font =
      SelectObject(memory, reinterpret_cast<HFONT>(SendMessageA(GetParent(control), WM_GETFONT, 0, 0)));
  if (const ControlState* state = StateOf(control); state != nullptr && state->source != nullptr) {
    Paint(memory, (*state->source)(client.right, client.bottom, PictureMetrics(control)));
  }
  SelectObject(memory, old_font);
  // A bitmap can be selected into only one context at a time, so it must be released here before
  // the caller can select or save it.
  SelectObject(memory, old_bitmap);
  DeleteDC(memory);
  return bitmap;
}

LRESULT CALLBACK PictureProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      // The message then goes on to DefWindowProcA, whose nonzero result lets the window's
      // creation continue.
      SetWindowLongPtrA(control, 0, reinterpret_cast<LONG_PTR>(new ControlState));
      break;
    case WM_NCDESTROY:
      delete StateOf(control);
      SetWindowLongPtrA(control, 0, 0);
      break;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(control, &paint);
      HBITMAP bitmap = Render(control, dc);
      HDC memory = CreateCompatibleDC(dc);
      const HGDIOBJ old = SelectObject(memory, bitmap);
      RECT client;
      GetClientRect(control, &client);
      BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
      DeleteObject(bitmap);
      EndPaint(control, &paint);
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE: {
      ControlState* state = StateOf(control);
      // Windows drops a leave request once it has sent WM_MOUSELEAVE, so a new one is made on the
      // first move after the mouse enters, while pointed_x is still -1.
      if (message == WM_MOUSEMOVE && state->pointed_x < 0) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, control, 0};
        TrackMouseEvent(&track);
      }
      state->pointed_x = message == WM_MOUSEMOVE ? static_cast<short>(LOWORD(lparam)) : -1;
      // The column is stored before this call because SendMessageA runs the parent's handler
      // before it returns, and PointedX must already give the new value there.
      SendMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), kPictureNotifyPointed),
                   reinterpret_cast<LPARAM>(control));
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(control, message, wparam, lparam);
}

// The PNG encoder of GDI+, which is part of Windows.
bool PngEncoder(CLSID* clsid) {
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  // The size in bytes covers more than count entries: the strings that the entries point to, such
  // as MimeType, lie in the same buffer. It must therefore outlive the search, while the CLSID is
  // copied out.
  std::vector<unsigned char> buffer(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(encoders[i].MimeType, L"image/png") == 0) {
      *clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

void RegisterPictureControl() {
  WNDCLASSA picture_class{};
  // A class that is already registered is left as it is, so repeated calls are harmless.
  if (GetClassInfoA(GetModuleHandleA(nullptr), kPictureClass, &picture_class)) return;
  picture_class.lpfnWndProc = PictureProc;
  picture_class.cbWndExtra = sizeof(LONG_PTR);  // the ControlState
  picture_class.hInstance = GetModuleHandleA(nullptr);
  picture_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32515));  // IDC_CROSS: a cursor that reads
  picture_class.lpszClassName = kPictureClass;
  RegisterClassA(&picture_class);
}

void SetPictureSource(HWND control, const PictureSource* source) {
  StateOf(control)->source = source;
  // Only marks the control for repainting; the source is called later, when WM_PAINT arrives.
  InvalidateRect(control, nullptr, FALSE);
}

int PointedX(HWND control) { return StateOf(control)->pointed_x; }

live::TextMetrics PictureMetrics(HWND control) {
  HDC dc = GetDC(control);
  // The same parent font that Render selects, so a layout based on these metrics fits the text as
  // drawn.
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(GetParent(control), WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return {static_cast<int>(metrics.tmAveCharWidth), static_cast<int>(metrics.tmHeight)};
}

HBITMAP RenderPicture(HWND control) {
  HDC dc = GetDC(control);
  HBITMAP bitmap = Render(control, dc);
  ReleaseDC(control, dc);
  return bitmap;
}

bool SavePng(HBITMAP bitmap, const std::string& path) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
  bool saved = false;
  {
    // The inner block makes image go out of scope before GdiplusShutdown, since GDI+ objects must
    // not outlive the library's session.
    CLSID png{};
    Gdiplus::Bitmap image(bitmap, nullptr);
    // The first call only measures. A length of -1 includes the terminating null, so a.png needs 6
    // characters.
    const int wide_size = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), wide_size);
    saved = PngEncoder(&png) && image.Save(wide.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  Gdiplus::GdiplusShutdown(token);
  return saved;
}
