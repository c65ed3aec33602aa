// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QPointer>

#include "inspector.h"
#include "library_calls.h"
#include "live_view_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

// The register inspector's one window on Linux: the Qt face of the inspector.
// Pick a register, read it, write a hex value to it, refresh the list of all
// registers, watch X/Y/Z every 300 ms.
class CKestrane_Gsensor_UtilityDlg : public QDialog, private kestrane::inspector::View {
  Q_OBJECT

 public:
  explicit CKestrane_Gsensor_UtilityDlg(LibraryCalls calls = {}, QWidget* parent = nullptr);
  ~CKestrane_Gsensor_UtilityDlg() override;

  // Fills the controls, binds the library, puts the sensor into measurement,
  // runs the three commands once and starts the axis timer.
  void OnInitDialog();

  void OnReadRegister();
  void OnWriteRegister();
  void OnRefreshRegisters();
  void OnAbout();
  // Opens the Live View window, or brings it to the front.
  void OnLiveView();
  CLiveViewDlg* LiveViewWindow() const { return live_view_; }

  // The id of the running axis timer, 0 when none runs.
  int AxisTimerId() const { return axis_timer_id_; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();
  bool HandleKey(QWidget* target, int key);

  // The controls, as the inspector sees them.
  void FillSelector(const std::vector<std::string>& entries, int selected) override;
  int SelectedIndex() const override;
  std::string WriteText() const override;
  void SetWriteText(const std::string& text) override;
  void SetReadText(const std::string& text) override;
  void SetAxisText(kestrane::inspector::Axis axis, const std::string& text) override;
  void SetBindingStatus(const std::string& text) override;
  void SetUpList(const std::array<const char*, kestrane::inspector::kListColumns>& titles,
                 const std::array<int, kestrane::inspector::kListColumns>& widths) override;
  void ClearList() override;
  void AppendRow(const kestrane::inspector::Row& row) override;
  void ShowMessage(const std::string& text) override;
  void StartAxisTimer(int id, int period_ms) override;

  LibraryCalls calls_;
  kestrane::inspector::Inspector inspector_;
  QPointer<CLiveViewDlg> live_view_;
  QComboBox* selector_ = nullptr;         // 1000
  QLineEdit* read_value_ = nullptr;       // 1002
  QLineEdit* write_value_ = nullptr;      // 1004
  QTreeWidget* register_list_ = nullptr;  // 1005
  QLineEdit* x_value_ = nullptr;          // 1007
  QLineEdit* y_value_ = nullptr;          // 1008
  QLineEdit* z_value_ = nullptr;          // 1009
  QLabel* binding_status_ = nullptr;      // 1010
  bool selection_typed_over_ = false;
  int axis_timer_id_ = 0;
};
