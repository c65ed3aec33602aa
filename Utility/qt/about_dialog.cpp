// SPDX-License-Identifier: MIT
#include "about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "app_icon.h"
#include "dialog_template.h"
#include "dialog_units.h"

// Rectangles are in dialog units, each macro supplying the four numbers that Place expects, so the
// font must be set before du is built from it.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral(KGU_ABOUT_CAPTION));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  const DialogUnits du(font());

  auto* icon = new QLabel(this);
  du.Place(icon, KGU_ABOUT_ICON_RECT);
  // The label must already be placed, since its pixel size decides which icon size is asked for.
  icon->setPixmap(AppIcon().pixmap(icon->size()));

  auto* name = new QLabel(QStringLiteral(KGU_ABOUT_NAME_TEXT), this);
  name->setTextFormat(Qt::PlainText);
  du.Place(name, KGU_ABOUT_NAME_RECT);

  auto* notice = new QLabel(QStringLiteral(KGU_ABOUT_NOTICE_TEXT), this);
  notice->setTextFormat(Qt::PlainText);
  du.Place(notice, KGU_ABOUT_NOTICE_RECT);

  auto* ok = new QPushButton(QStringLiteral(KGU_ABOUT_OK_TEXT), this);
  du.Place(ok, KGU_ABOUT_OK_RECT);
  // Makes Enter close the box, unlike the main window, where no button is the default.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  setFixedSize(du.X(KGU_ABOUT_WIDTH), du.Y(KGU_ABOUT_HEIGHT));
}
