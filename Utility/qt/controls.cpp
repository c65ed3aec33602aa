// SPDX-License-Identifier: MIT
#include "controls.h"

#include <QLabel>
#include <QPushButton>

// The length is passed explicitly, so the text is not cut at an embedded zero byte.
QString Text(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* Label(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPushButton* Button(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  // Buttons inside a QDialog are auto-default unless told otherwise, so both settings are cleared.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}
