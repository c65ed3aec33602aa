// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

// The About box: icon, name and version, a dated notice, OK.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent);
};
