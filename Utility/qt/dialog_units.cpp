// SPDX-License-Identifier: MIT
#include "dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QWidget>

namespace {
constexpr int kDialogFontPointSize = 8;
constexpr const char* kTemplateFontFamily = "MS Shell Dlg";
// The average width is taken over the 52 Latin letters, as the window system does.
constexpr const char* kAverageWidthSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Rounds to the nearest integer, halves upwards, for values of zero or more: 7 units at a base of
// 6 give (42 + 2) / 4 = 11 for an exact 10.5.
int MulDiv(int value, int numerator, int denominator) {
  return (value * numerator + denominator / 2) / denominator;
}
}  // namespace

QFont DialogFont() {
  QFont font = QFontDatabase::hasFamily(kTemplateFontFamily)
                   ? QFont(kTemplateFontFamily)
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(kDialogFontPointSize);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // Dividing by 26 gives twice the average width of the 52 letters; adding 1 and halving then
  // rounds it. An advance of 338 gives 13, then 14 / 2 = 7 for an average of 6.5.
  base_x_ = (metrics.horizontalAdvance(QString::fromLatin1(kAverageWidthSample)) / 26 + 1) / 2;
  base_y_ = metrics.height();
}

int DialogUnits::X(int dlu) const { return MulDiv(dlu, base_x_, 4); }
int DialogUnits::Y(int dlu) const { return MulDiv(dlu, base_y_, 8); }

QRect DialogUnits::Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

void DialogUnits::Place(QWidget* widget, int x, int y, int w, int h) const {
  widget->setGeometry(Rect(x, y, w, h));
}
