/*
 * Shows the registers of a G-sensor and reads or writes one at a time through the function
 * pointers in calls_. The constructor only builds the widgets; OnInitDialog fills them, starts the
 * library and, if that succeeds, writes, reads and lists once before starting the axis timer. The
 * button handlers take their input from the widgets: SelectedIndex gives the entry, the catalogue
 * turns it into an address, and the outcome goes to a field, the list or a message box. Keys
 * pressed in child widgets arrive by eventFilter, those reaching the window itself by
 * keyPressEvent, and both end in HandleKey.
 */
#include "main_dialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "about_dialog.h"
#include "app_icon.h"
#include "catalogue.h"
#include "dialog_units.h"
#include "hex_text.h"
#include "message_box.h"

namespace cat = kestrane::catalogue;

namespace {

constexpr int kWidthDlu = 466;
constexpr int kHeightDlu = 322;
constexpr int kSelectorDropDownDlu = 150;
constexpr int kAxisPeriodMs = 300;
constexpr const char* kInitialWriteValue = "0A";
constexpr const char* kAboutItemText = "&About Kestrane_Gsensor_Utility...";

// The order here must match kColumnWidths and the header labels set in OnInitDialog, since all
// three are matched by position.
enum Column { kNum, kName, kType, kValue, kDescription };
constexpr int kColumnWidths[] = {40, 110, 40, 40, 300};  // pixels

QLabel* Label(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLineEdit* Field(const char* name, bool read_only, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setReadOnly(read_only);
  return field;
}

QPushButton* Button(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  // No button is ever the default: Enter must not be swallowed by one.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QString Hex2(uint8_t value) { return QString::asprintf("%02X", value); }

}  // namespace

CKestrane_Gsensor_UtilityDlg::CKestrane_Gsensor_UtilityDlg(LibraryCalls calls, QWidget* parent)
    : QDialog(parent), calls_(calls) {
  setWindowTitle(QStringLiteral("Kestrane_Gsensor_Utility"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(AppIcon());
  // The font must be set before CreateControls, which derives every pixel position from font().
  setFont(DialogFont());
  CreateControls();
}

// The release runs however start-up went, even if OnInitDialog stopped at a failed call.
CKestrane_Gsensor_UtilityDlg::~CKestrane_Gsensor_UtilityDlg() { calls_.library_release(); }

// The control table of the window, in dialog units and in tab order.
void CKestrane_Gsensor_UtilityDlg::CreateControls() {
  const DialogUnits du(font());

  du.Place(Label("G-Sensor Reg Index :", this), 7, 13, 70, 8);

  selector_ = new QComboBox(this);
  selector_->setObjectName(QStringLiteral("registerSelector"));
  selector_->setEditable(true);
  // Without this, Enter in the edit line could add the typed text as a new entry, and entry
  // indices are what the catalogue maps to addresses.
  selector_->setInsertPolicy(QComboBox::NoInsert);
  selector_->setGeometry(du.X(82), du.Y(11), du.X(101), selector_->sizeHint().height());
  // The open list's height is turned into a row count: 244 pixels less a 24 pixel box leaves 220,
  // which at 13 pixels a line gives 16 rows. At least one row is kept.
  selector_->setMaxVisibleItems(
      std::max(1, (du.Y(kSelectorDropDownDlu) - selector_->height()) / fontMetrics().height()));
  // Text typed over the entry leaves no entry selected, as in a classic combo box.
  connect(selector_->lineEdit(), &QLineEdit::textEdited, this, [this] { selection_typed_over_ = true; });
  // The activated signal also comes when the user picks the entry that is already current, so
  // choosing it again after typing restores the selection; currentIndexChanged would stay silent
  // then.
  connect(selector_, &QComboBox::activated, this, [this] { selection_typed_over_ = false; });

  auto* read = Button("Read G-Sensor Data", "readButton", this);
  du.Place(read, 193, 7, 77, 20);
  read_value_ = Field("readValue", true, this);
  du.Place(read_value_, 275, 10, 20, 14);

  auto* write = Button("Write G-Sensor Data", "writeButton", this);
  du.Place(write, 300, 7, 75, 20);
  write_value_ = Field("writeValue", false, this);
  du.Place(write_value_, 379, 10, 20, 14);
  du.Place(Label("Ex : 0xFF or FF", this), 403, 13, 50, 8);

  register_list_ = new QTreeWidget(this);
  register_list_->setObjectName(QStringLiteral("registerList"));
  register_list_->setRootIsDecorated(false);
  register_list_->setItemsExpandable(false);
  register_list_->setUniformRowHeights(true);
  register_list_->setSortingEnabled(false);
  register_list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  register_list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  register_list_->header()->setSectionsClickable(true);
  register_list_->header()->setStretchLastSection(false);
  du.Place(register_list_, 7, 33, 393, 282);

  auto* refresh = Button("Refresh", "refreshButton", this);
  du.Place(refresh, 405, 33, 54, 28);

  du.Place(Label("X :", this), 405, 97, 10, 8);
  du.Place(Label("Y :", this), 405, 115, 10, 8);
  du.Place(Label("Z :", this), 405, 133, 10, 8);
  x_value_ = Field("xValue", true, this);
  du.Place(x_value_, 419, 95, 40, 14);
  y_value_ = Field("yValue", true, this);
  du.Place(y_value_, 419, 113, 40, 14);
  z_value_ = Field("zValue", true, this);
  du.Place(z_value_, 419, 131, 40, 14);

  QWidget* tab_order[] = {selector_, read,     read_value_, write,    write_value_,
                          register_list_, refresh, x_value_, y_value_, z_value_};
  // Each call links one neighbouring pair, so the pairs must be set from first to last to form a
  // single chain.
  for (size_t i = 1; i < std::size(tab_order); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);

  connect(read, &QPushButton::clicked, this, &CKestrane_Gsensor_UtilityDlg::OnReadRegister);
  connect(write, &QPushButton::clicked, this, &CKestrane_Gsensor_UtilityDlg::OnWriteRegister);
  connect(refresh, &QPushButton::clicked, this, &CKestrane_Gsensor_UtilityDlg::OnRefreshRegisters);

  // Enter, Escape and F1 mean the same wherever the focus is in this window.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

  // The client area is fixed because the controls have absolute positions and no layout would move
  // them.
  setFixedSize(du.X(kWidthDlu), du.Y(kHeightDlu));
}

// Must run after the constructor and before the dialog is executed. The selector and the write
// field are filled first because the handlers called further down read their input from them.
void CKestrane_Gsensor_UtilityDlg::OnInitDialog() {
  selector_->clear();
  for (int index = 0; index < cat::kSelectorEntries; ++index) {
    selector_->insertItem(index, QString::fromStdString(cat::SelectorText(index)));
  }
  selector_->setCurrentIndex(cat::kInitialSelectorIndex);
  // Setting the index from code emits neither textEdited nor activated, so the flag has to be
  // reset by hand.
  selection_typed_over_ = false;

  write_value_->setText(QString::fromLatin1(kInitialWriteValue));

  register_list_->clear();
  register_list_->setHeaderLabels({"Num", "Name", "Type", "Value", "Description"});
  for (int column = 0; column < static_cast<int>(std::size(kColumnWidths)); ++column) {
    register_list_->setColumnWidth(column, kColumnWidths[column]);
  }

  // The accelerometer is initialised only once the library has loaded. If either step fails, the
  // window still opens, but no register is touched here and no axis timer starts.
  if (calls_.library_initial() != KESTRANE_OK) {
    ShowMessage(this, QStringLiteral("Load library failed!!!"));
  } else if (calls_.init_accelerometer() != KESTRANE_OK) {
    ShowMessage(this, QStringLiteral("Initialize G-Sensor failed!!!"));
  } else {
    // Start-up really writes to the device: the initial value goes to the initially selected
    // register, and the read that follows shows what that register then holds.
    OnWriteRegister();
    OnReadRegister();
    OnRefreshRegisters();
    axis_timer_id_ = startTimer(kAxisPeriodMs, Qt::PreciseTimer);
  }
  selector_->setFocus();
}

// The combo box keeps its old currentIndex while the user types, so the flag decides whether that
// index still counts.
int CKestrane_Gsensor_UtilityDlg::SelectedIndex() const {
  return selection_typed_over_ ? cat::kNoSelection : selector_->currentIndex();
}

// A failed read shows a question mark, so an old value is never left standing as if it were new.
void CKestrane_Gsensor_UtilityDlg::OnReadRegister() {
  uint8_t value = 0;
  const uint8_t address = cat::SelectorIndexToAddress(SelectedIndex());
  read_value_->setText(calls_.read(address, &value) == KESTRANE_OK ? Hex2(value)
                                                                     : QStringLiteral("?"));
}

void CKestrane_Gsensor_UtilityDlg::OnWriteRegister() {
  // The bytes need a named variable, because the string_view made from them does not own its data.
  const QByteArray text = write_value_->text().toLatin1();
  const auto digits = HexByteDigits(std::string_view(text.constData(), text.size()));
  // Text that is not accepted as a hex byte stops here, before anything is written to the device.
  if (!digits) {
    ShowMessage(this, QStringLiteral("Enter a hex value from 00 to FF, Ex : 0xFF or FF!!!"));
    return;
  }
  const int32_t value = HexTextValue(*digits);
  const uint8_t address = cat::SelectorIndexToAddress(SelectedIndex());
  if (calls_.write(address, static_cast<uint8_t>(value & 0xFF)) != KESTRANE_OK) {
    ShowMessage(this, QStringLiteral("Set Gsensor Data Failed!!!"));
  }
}

// Rebuilds the whole list from the device. The reads run on the window's own thread, so the window
// handles no events until they are done.
void CKestrane_Gsensor_UtilityDlg::OnRefreshRegisters() {
  register_list_->clear();
  register_list_->repaint();  // shows empty while the reads run

  uint8_t value = 0;
  // The read of row 0 doubles as a probe: if it fails, the list stays empty instead of filling
  // with question marks. Its value is reused for the first row below.
  if (calls_.read(cat::ListRowToAddress(0), &value) != KESTRANE_OK) return;

  const auto& rows = cat::Rows();
  auto add_row = [this, &rows](int row, const QString& value_text) {
    auto* item = new QTreeWidgetItem();
    item->setText(kNum, QString::fromStdString(cat::NumText(row)));
    item->setText(kName, QString::fromLatin1(rows[row].name.data(), rows[row].name.size()));
    item->setText(kType, QString::fromLatin1(rows[row].type.data(), rows[row].type.size()));
    item->setText(kValue, value_text);
    item->setText(kDescription,
                  QString::fromLatin1(rows[row].description.data(), rows[row].description.size()));
    register_list_->addTopLevelItem(item);
  };

  add_row(0, Hex2(value) + ' ');
  // The reserved row is listed with a blank value and is never read.
  add_row(cat::kReservedRow, QString());
  for (int row = cat::kReservedRow + 1; row < cat::kListRows; ++row) {
    // From here on a failed read marks only its own row and the loop carries on.
    const bool ok = calls_.read(cat::ListRowToAddress(row), &value) == KESTRANE_OK;
    add_row(row, ok ? Hex2(value) + ' ' : QStringLiteral("?"));
  }
}

// Takes the axis reader as a function pointer, so that one body serves X, Y and Z. The signed
// 16-bit value is shown in decimal as it was read, without scaling.
void CKestrane_Gsensor_UtilityDlg::ShowAxis(int (*read)(int16_t*), QLineEdit* field) {
  int16_t value = 0;
  field->setText(read(&value) == KESTRANE_OK ? QString::number(value) : QStringLiteral("?"));
}

void CKestrane_Gsensor_UtilityDlg::timerEvent(QTimerEvent* event) {
  // An id of 0 means that start-up never got as far as starting the timer. The three axes are read
  // one after another, and a failure in one leaves the other two fields valid.
  if (axis_timer_id_ != 0 && event->timerId() == axis_timer_id_) {
    ShowAxis(calls_.x_axis, x_value_);
    ShowAxis(calls_.y_axis, y_value_);
    ShowAxis(calls_.z_axis, z_value_);
  }
  QDialog::timerEvent(event);
}

void CKestrane_Gsensor_UtilityDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

// Enter ends the dialog unless the focus is on a push button, which it then
// presses; Escape ends it; F1 opens the About box.
bool CKestrane_Gsensor_UtilityDlg::HandleKey(QWidget* target, int key) {
  // Returns true when the key was used up, which tells both callers not to pass it on.
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // No button is the default, so the focused one has to be clicked from here.
      if (auto* button = qobject_cast<QPushButton*>(target)) {
        button->click();
      } else {
        accept();
      }
      return true;
    case Qt::Key_Escape:
      reject();
      return true;
    case Qt::Key_F1:
      OnAbout();
      return true;
    default:
      return false;
  }
}

// Sees a key before the child it was meant for. Returning true keeps the key from the child, so
// Enter in the write field ends the dialog rather than being handled by the field.
bool CKestrane_Gsensor_UtilityDlg::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  // Popups (the selector's drop-down list) handle their own keys.
  if (event->type() == QEvent::KeyPress && widget != nullptr && widget->window() == this) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the numeric keypad carries KeypadModifier, so that is let through as well.
    // Combinations with Ctrl, Alt or Shift go on to the child unchanged.
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (HandleKey(widget, key->key())) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Handles keys that no child consumed. The target is the dialog, not a button, so Enter here
// accepts.
void CKestrane_Gsensor_UtilityDlg::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(this, event->key())) QDialog::keyPressEvent(event);
}

void CKestrane_Gsensor_UtilityDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QString::fromLatin1(kAboutItemText), this, &CKestrane_Gsensor_UtilityDlg::OnAbout);
  // The menu lives on the stack, which works because exec returns only after it has closed.
  menu.exec(event->globalPos());
}
