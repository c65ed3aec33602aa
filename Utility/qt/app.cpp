// SPDX-License-Identifier: MIT
#include "app.h"

#include "app_icon.h"
#include "dialog_template.h"
#include "main_dialog.h"

CKestrane_Gsensor_UtilityApp::CKestrane_Gsensor_UtilityApp(int& argc, char** argv)
    : QApplication(argc, argv) {
  setApplicationName(QStringLiteral(KGU_NAME));
  setApplicationVersion(QStringLiteral(KESTRANE_VERSION));
  setWindowIcon(AppIcon());
}

// OnInitDialog must come before exec, or the window would open with empty controls. The dialog's
// destructor releases the library on return.
bool CKestrane_Gsensor_UtilityApp::InitInstance() {
  CKestrane_Gsensor_UtilityDlg dialog;
  dialog.OnInitDialog();
  dialog.exec();
  return false;
}
