// SPDX-License-Identifier: MIT
#include "about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "app_icon.h"
#include "dialog_units.h"

namespace {
constexpr int kWidthDlu = 191;
constexpr int kHeightDlu = 62;
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Kestrane_Gsensor_Utility"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  const DialogUnits du(font());

  auto* icon = new QLabel(this);
  du.Place(icon, 14, 14, 21, 20);
  icon->setPixmap(AppIcon().pixmap(icon->size()));

  auto* name = new QLabel(QStringLiteral("Kestrane_Gsensor_Utility, Version 1.0 x64"), this);
  name->setTextFormat(Qt::PlainText);
  du.Place(name, 42, 14, 139, 8);

  auto* notice = new QLabel(QStringLiteral(KESTRANE_VERSION ", Copyright (C) 2026"), this);
  notice->setTextFormat(Qt::PlainText);
  du.Place(notice, 42, 26, 114, 8);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  du.Place(ok, 134, 41, 50, 14);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  setFixedSize(du.X(kWidthDlu), du.Y(kHeightDlu));
}
