#include "app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& color, qreal width) {
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(from, to);
  const QPointF d = to - from;
  const qreal length = std::hypot(d.x(), d.y());
  const QPointF u = d / length;
  const QPointF n(-u.y(), u.x());
  const qreal head = width * 3.0;
  QPainterPath tip;
  tip.moveTo(to + u * head * 0.6);
  tip.lineTo(to - u * head * 0.6 + n * head * 0.7);
  tip.lineTo(to - u * head * 0.6 - n * head * 0.7);
  tip.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(tip);
}

// Drawn on a 64 x 64 canvas and scaled, so every size is the same picture.
QPixmap Render(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);

  // The chip: a dark square package with pins on each side.
  const QRectF body(16, 16, 32, 32);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x9a, 0xa4, 0xb0));
  for (int i = 0; i < 4; ++i) {
    const qreal at = 20 + i * 7.3;
    p.drawRect(QRectF(at, 12, 3, 4));
    p.drawRect(QRectF(at, 48, 3, 4));
    p.drawRect(QRectF(12, at, 4, 3));
    p.drawRect(QRectF(48, at, 4, 3));
  }
  p.setBrush(QColor(0x26, 0x2b, 0x33));
  p.drawRoundedRect(body, 3, 3);
  p.setBrush(QColor(0x4a, 0x52, 0x5e));
  p.drawEllipse(QPointF(21.5, 21.5), 2, 2);  // pin-1 mark

  // The axes from the chip's centre: X right (red), Y up (green), Z out of the
  // package towards the viewer, drawn in oblique projection (blue).
  const QPointF origin(32, 34);
  Arrow(p, origin, QPointF(58, 34), QColor(0xe5, 0x39, 0x35), 3.2);
  Arrow(p, origin, QPointF(32, 6), QColor(0x43, 0xa0, 0x47), 3.2);
  Arrow(p, origin, QPointF(12, 54), QColor(0x1e, 0x88, 0xe5), 3.2);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(origin, 2.6, 2.6);
  return pixmap;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(Render(size));
  return icon;
}
