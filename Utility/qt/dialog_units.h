// SPDX-License-Identifier: MIT
// Dialog layouts are given in dialog units of the dialog font: a horizontal
// unit is a quarter of the font's average character width, a vertical unit an
// eighth of its height. This turns them into pixels for the font in use.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

// "MS Shell Dlg" 8 pt where it exists, otherwise the desktop's sans-serif at 8 pt.
QFont DialogFont();

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int dlu) const;
  int Y(int dlu) const;
  QRect Rect(int x, int y, int w, int h) const;
  void Place(QWidget* widget, int x, int y, int w, int h) const;

 private:
  int base_x_;  // average character width in pixels
  int base_y_;  // character height in pixels
};
