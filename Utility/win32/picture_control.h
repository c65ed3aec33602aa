// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "drawing.h"

// The control class of the Live View's chart and spectrum in the dialog
// template: it paints one of the live view's pictures, double-buffered, in
// its parent's font, and tells its parent where the mouse points.
inline constexpr const char* kPictureClass = "KestraneLivePicture";
// The WM_COMMAND notification a picture control sends its parent when the
// mouse moved over it or left it; PointedX then says where.
inline constexpr WORD kPictureNotifyPointed = 1;

using PictureSource =
    std::function<kestrane::live::Picture(int width, int height, const kestrane::live::TextMetrics&)>;

// Registers the class once for this process.
void RegisterPictureControl();
// Binds a picture control to its source; the source must outlive the control.
void SetPictureSource(HWND control, const PictureSource* source);
// The pixel column under the mouse; -1 when it is not over the control.
int PointedX(HWND control);
kestrane::live::TextMetrics PictureMetrics(HWND control);

// The control's picture rendered into a new bitmap (the caller deletes it).
HBITMAP RenderPicture(HWND control);
// Writes a bitmap to `path` as PNG; false when it could not.
bool SavePng(HBITMAP bitmap, const std::string& path);
