// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include "library_calls.h"
#include "live_view.h"

class QComboBox;
class QLabel;
class QPushButton;
class PictureWidget;

// The Live View window, the Qt face of the live view core: a strip chart of
// X, Y and Z, the tilt, a spectrum, and the controls that choose what they
// show. It starts on opening and puts back what it changed on closing.
class CLiveViewDlg : public QDialog {
  Q_OBJECT

 public:
  CLiveViewDlg(const LibraryCalls& calls, QWidget* parent);

  const kestrane::live::LiveView& Core() const { return core_; }

  void OnRun();
  // Export without asking where: the buttons ask, then call these.
  bool ExportCsvTo(const QString& path);
  bool SavePngTo(const QString& path);
  // However the window ends (close box, Escape, its owner going), the feed
  // stops and puts back what it changed, and says if it could not.
  void done(int result) override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void CreateControls();
  double Now() const;
  void Tell(const std::string& trouble);
  void ShowState();
  void OnExportCsv();
  void OnSavePng();

  kestrane::live::LiveView core_;
  QElapsedTimer clock_;
  int timer_id_ = 0;
  int pointed_x_ = -1;
  QPushButton* run_ = nullptr;
  PictureWidget* chart_ = nullptr;
  PictureWidget* spectrum_ = nullptr;
  QLabel* source_ = nullptr;
  QLabel* tilt_ = nullptr;
  QLabel* reading_ = nullptr;
  QLabel* peak_ = nullptr;
};
