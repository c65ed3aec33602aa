// SPDX-License-Identifier: MIT
#include "main_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "about_dialog.h"
#include "app_icon.h"
#include "catalogue.h"
#include "dialog_units.h"
#include "message_box.h"

namespace cat = kestrane::catalogue;
namespace ins = kestrane::inspector;

namespace {

constexpr int kWidthDlu = 466;
constexpr int kHeightDlu = 322;
constexpr int kSelectorDropDownDlu = 150;
constexpr const char* kAboutItemText = "&About Kestrane_Gsensor_Utility...";

QLabel* Label(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLineEdit* Field(const char* name, bool read_only, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setReadOnly(read_only);
  // A field the user cannot type into looks it, on the window's colour, as a
  // read-only edit control does on Windows.
  if (read_only) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    field->setPalette(palette);
  }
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

// A list view without extended styles marks a selected row in its first
// column only, not across the full row.
// Tells a pick of a selector entry (a click or Enter in the drop-down list,
// an arrow key on the closed box) from the box's own activation of an entry
// whose whole text was typed, when the typing ends: only a pick selects.
class PickWatcher : public QObject {
 public:
  explicit PickWatcher(QComboBox* box) : QObject(box) {
    box->installEventFilter(this);
    box->view()->installEventFilter(this);
    box->view()->viewport()->installEventFilter(this);
  }
  bool picking = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool in_list = watched != parent();
    if (event->type() == QEvent::MouseButtonRelease && in_list) picking = true;
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      const bool moves =
          key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
      const bool chooses = in_list && (key == Qt::Key_Return || key == Qt::Key_Enter);
      if (moves || chooses) picking = true;
    }
    return false;
  }
};

class FirstColumnSelection : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem plain(option);
    if (index.column() != 0) plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QStyledItemDelegate::paint(painter, plain, index);
  }
};

QString Text(const std::string& text) { return QString::fromLatin1(text.data(), text.size()); }

}  // namespace

CKestrane_Gsensor_UtilityDlg::CKestrane_Gsensor_UtilityDlg(LibraryCalls calls, QWidget* parent)
    : QDialog(parent), inspector_(*this, calls) {
  setWindowTitle(QStringLiteral("Kestrane_Gsensor_Utility"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(AppIcon());
  setFont(DialogFont());
  CreateControls();
}

CKestrane_Gsensor_UtilityDlg::~CKestrane_Gsensor_UtilityDlg() { inspector_.Release(); }

// The control table of the window, in dialog units and in tab order.
void CKestrane_Gsensor_UtilityDlg::CreateControls() {
  const DialogUnits du(font());

  du.Place(Label("G-Sensor Reg Index :", this), 7, 13, 70, 8);

  selector_ = new QComboBox(this);
  selector_->setObjectName(QStringLiteral("registerSelector"));
  selector_->setEditable(true);
  selector_->setInsertPolicy(QComboBox::NoInsert);
  // Typing must not complete to an entry: only picking one from the list selects it.
  selector_->setCompleter(nullptr);
  selector_->setGeometry(du.X(82), du.Y(11), du.X(101), selector_->sizeHint().height());
  selector_->setMaxVisibleItems(
      std::max(1, (du.Y(kSelectorDropDownDlu) - selector_->height()) / fontMetrics().height()));
  // Text typed over the entry leaves no entry selected, as in a classic combo
  // box, until an entry is picked; typing an entry's whole text is no pick.
  auto* picks = new PickWatcher(selector_);
  connect(selector_->lineEdit(), &QLineEdit::textEdited, this, [this, picks] {
    selection_typed_over_ = true;
    picks->picking = false;
  });
  connect(selector_, &QComboBox::activated, this, [this, picks] {
    if (picks->picking) selection_typed_over_ = false;
    picks->picking = false;
  });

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
  register_list_->setAllColumnsShowFocus(false);
  register_list_->setItemDelegate(new FirstColumnSelection(register_list_));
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

  QWidget* tab_order[] = {selector_,      read,    read_value_, write,    write_value_,
                          register_list_, refresh, x_value_,    y_value_, z_value_};
  for (size_t i = 1; i < std::size(tab_order); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);

  connect(read, &QPushButton::clicked, this, &CKestrane_Gsensor_UtilityDlg::OnReadRegister);
  connect(write, &QPushButton::clicked, this, &CKestrane_Gsensor_UtilityDlg::OnWriteRegister);
  connect(refresh, &QPushButton::clicked, this, &CKestrane_Gsensor_UtilityDlg::OnRefreshRegisters);

  // Enter, Escape and F1 mean the same wherever the focus is in this window.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

  setFixedSize(du.X(kWidthDlu), du.Y(kHeightDlu));
}

void CKestrane_Gsensor_UtilityDlg::OnInitDialog() {
  inspector_.Start();
  selector_->setFocus();
}

void CKestrane_Gsensor_UtilityDlg::OnReadRegister() { inspector_.Read(); }
void CKestrane_Gsensor_UtilityDlg::OnWriteRegister() { inspector_.Write(); }
void CKestrane_Gsensor_UtilityDlg::OnRefreshRegisters() { inspector_.Refresh(); }

void CKestrane_Gsensor_UtilityDlg::timerEvent(QTimerEvent* event) {
  if (axis_timer_id_ != 0 && event->timerId() == axis_timer_id_) inspector_.Tick(ins::kAxisTimerId);
  QDialog::timerEvent(event);
}

void CKestrane_Gsensor_UtilityDlg::FillSelector(const std::vector<std::string>& entries, int selected) {
  selector_->clear();
  for (size_t index = 0; index < entries.size(); ++index) {
    selector_->insertItem(static_cast<int>(index), Text(entries[index]));
  }
  selector_->setCurrentIndex(selected);
  selection_typed_over_ = false;
}

int CKestrane_Gsensor_UtilityDlg::SelectedIndex() const {
  return selection_typed_over_ ? cat::kNoSelection : selector_->currentIndex();
}

std::string CKestrane_Gsensor_UtilityDlg::WriteText() const {
  return write_value_->text().toLatin1().toStdString();
}

void CKestrane_Gsensor_UtilityDlg::SetWriteText(const std::string& text) {
  write_value_->setText(Text(text));
}

void CKestrane_Gsensor_UtilityDlg::SetReadText(const std::string& text) { read_value_->setText(Text(text)); }

void CKestrane_Gsensor_UtilityDlg::SetAxisText(ins::Axis axis, const std::string& text) {
  QLineEdit* fields[] = {x_value_, y_value_, z_value_};
  fields[static_cast<int>(axis)]->setText(Text(text));
}

void CKestrane_Gsensor_UtilityDlg::SetUpList(const std::array<const char*, ins::kListColumns>& titles,
                                             const std::array<int, ins::kListColumns>& widths) {
  register_list_->clear();
  QStringList labels;
  for (const char* title : titles) labels << QString::fromLatin1(title);
  register_list_->setHeaderLabels(labels);
  for (int column = 0; column < ins::kListColumns; ++column) {
    register_list_->setColumnWidth(column, widths[column]);
  }
}

void CKestrane_Gsensor_UtilityDlg::ClearList() {
  register_list_->clear();
  // The rows live in the viewport: repainting only the frame would leave the
  // old rows on screen for the whole refresh.
  register_list_->viewport()->repaint();
}

void CKestrane_Gsensor_UtilityDlg::AppendRow(const ins::Row& row) {
  auto* item = new QTreeWidgetItem();
  for (int column = 0; column < ins::kListColumns; ++column) {
    item->setText(column, Text(row[column]));
    // A cell cut by its column's width shows its whole text when pointed at.
    item->setToolTip(column, Text(row[column]));
  }
  register_list_->addTopLevelItem(item);
}

void CKestrane_Gsensor_UtilityDlg::ShowMessage(const std::string& text) { ::ShowMessage(this, Text(text)); }

void CKestrane_Gsensor_UtilityDlg::StartAxisTimer(int /*id: Qt picks its own*/, int period_ms) {
  axis_timer_id_ = startTimer(period_ms, Qt::PreciseTimer);
}

void CKestrane_Gsensor_UtilityDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

// Enter ends the dialog unless the focus is on a push button, which it then
// presses; Escape ends it; F1 opens the About box.
bool CKestrane_Gsensor_UtilityDlg::HandleKey(QWidget* target, int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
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

bool CKestrane_Gsensor_UtilityDlg::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  // Popups (the selector's drop-down list) handle their own keys.
  if (event->type() == QEvent::KeyPress && widget != nullptr && widget->window() == this) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (HandleKey(widget, key->key())) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CKestrane_Gsensor_UtilityDlg::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(this, event->key())) QDialog::keyPressEvent(event);
}

void CKestrane_Gsensor_UtilityDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QString::fromLatin1(kAboutItemText), this, &CKestrane_Gsensor_UtilityDlg::OnAbout);
  menu.exec(event->globalPos());
}
