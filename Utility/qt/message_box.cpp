// SPDX-License-Identifier: MIT
#include "message_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace {

void ShowMessageBox(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
  // A start-up failure comes before the window is on screen: centred on a
  // window nobody sees, the box would sit at its corner instead.
  if (owner == nullptr || !owner->isVisible()) {
    box.adjustSize();
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    box.move(screen->availableGeometry().center() - box.rect().center());
  }
  box.exec();
}

MessagePresenter& Presenter() {
  static MessagePresenter presenter = ShowMessageBox;
  return presenter;
}

}  // namespace

QString ApplicationCaption() {
  static const QString caption = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return caption;
}

void ShowMessage(QWidget* owner, const QString& text) { Presenter()(owner, ApplicationCaption(), text); }

MessagePresenter SetMessagePresenter(MessagePresenter presenter) {
  MessagePresenter previous = Presenter();
  Presenter() = presenter ? std::move(presenter) : MessagePresenter(ShowMessageBox);
  return previous;
}
