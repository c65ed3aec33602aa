// SPDX-License-Identifier: MIT
#include "picture_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "controls.h"

namespace live = kestrane::live;

namespace {

// Draws a ready-made picture with Qt: each paint asks the source for a picture in the widget's
// present size and font metrics, and PaintPicture lays it down back to front, as background,
// fills, lines and labels. Nothing is kept between paints, so a plain repaint shows new data.
// Mouse movement leaves through the pointed signal.
QColor ColourOf(const live::Colour& colour) { return {colour.r, colour.g, colour.b}; }

}  // namespace

PictureWidget::PictureWidget(Source source, QWidget* parent) : QWidget(parent), source_(std::move(source)) {
  // Without tracking, Qt sends move events only while a button is held.
  setMouseTracking(true);
  // Every pixel is painted each time: nothing for Qt to clear first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

live::TextMetrics PictureWidget::Metrics() const {
  return {fontMetrics().averageCharWidth(), fontMetrics().height()};
}

void PictureWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintPicture(painter, source_(width(), height(), Metrics()));
}

void PictureWidget::mouseMoveEvent(QMouseEvent* event) { emit pointed(event->position().toPoint().x()); }

void PictureWidget::leaveEvent(QEvent*) { emit pointed(-1); }

void PaintPicture(QPainter& painter, const live::Picture& picture) {
  painter.fillRect(0, 0, picture.width, picture.height, ColourOf(live::kBackground));
  for (const live::Fill& fill : picture.fills) {
    painter.fillRect(fill.rect.left, fill.rect.top, fill.rect.width, fill.rect.height, ColourOf(fill.colour));
  }
  QPolygon polygon;
  for (const live::Line& line : picture.lines) {
    painter.setPen(ColourOf(line.colour));
    if (line.points.size() == 1) {
      painter.drawPoint(line.points[0].x, line.points[0].y);
      continue;
    }
    polygon.resize(static_cast<int>(line.points.size()));
    for (size_t i = 0; i < line.points.size(); ++i)
      polygon.setPoint(static_cast<int>(i), line.points[i].x, line.points[i].y);
    painter.drawPolyline(polygon);
  }
  const QFontMetrics metrics = painter.fontMetrics();
  for (const live::Label& label : picture.labels) {
    const QString text = Text(label.text);
    int x = label.at.x;
    // at.x is the label's left edge, centre or right edge: a text 40 wide at x 100 starts at 80
    // when centred, at 60 when right-aligned.
    if (label.align == live::Align::kCentre) x -= metrics.horizontalAdvance(text) / 2;
    if (label.align == live::Align::kRight) x -= metrics.horizontalAdvance(text);
    painter.setPen(ColourOf(label.colour));
    // drawText wants the baseline, at.y is the top.
    painter.drawText(x, label.at.y + metrics.ascent(), text);
  }
}
