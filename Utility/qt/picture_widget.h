// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>
#include <functional>

#include "drawing.h"

class QPainter;

// Paints one of the live view's pictures, asking for it anew at each paint
// in the widget's size and font, and tells where the mouse points.
class PictureWidget : public QWidget {
  Q_OBJECT

 public:
  using Source =
      std::function<kestrane::live::Picture(int width, int height, const kestrane::live::TextMetrics&)>;
  PictureWidget(Source source, QWidget* parent);

  kestrane::live::TextMetrics Metrics() const;

 signals:
  // The pixel column under the mouse; -1 when it left.
  void pointed(int x);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Source source_;
};

// Carries out a picture with `painter`.
void PaintPicture(QPainter& painter, const kestrane::live::Picture& picture);
