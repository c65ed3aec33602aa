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
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "about_dialog.h"
#include "app_icon.h"
#include "catalogue.h"
#include "controls.h"
#include "dialog_template.h"
#include "dialog_units.h"
#include "live_view_dialog.h"
#include "message_box.h"

namespace cat = kestrane::catalogue;
namespace ins = kestrane::inspector;

namespace {

// The dialog template's rectangle of the selector, whose height is the open list's.
constexpr QRect kSelectorRect(KGU_SELECTOR_RECT);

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

// A list view without extended styles marks a selected row in its first
// column only, not across the full row.
class FirstColumnSelection : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem plain(option);
    if (index.column() != 0) plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QStyledItemDelegate::paint(painter, plain, index);
  }
};

}  // namespace

CKestrane_Gsensor_UtilityDlg::CKestrane_Gsensor_UtilityDlg(LibraryCalls calls, QWidget* parent)
    : QDialog(parent), calls_(calls), inspector_(*this, calls) {
  setWindowTitle(QStringLiteral(KGU_MAIN_CAPTION));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(AppIcon());
  setFont(DialogFont());
  CreateControls();
  auto* live_view = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
  connect(live_view, &QShortcut::activated, this, &CKestrane_Gsensor_UtilityDlg::OnLiveView);
  inspector_.TakeDataFrom([this](std::optional<std::array<int16_t, 3>>& newest) {
    return live_view_ != nullptr && live_view_->Core().CapturedRaw(newest);
  });
}

CKestrane_Gsensor_UtilityDlg::~CKestrane_Gsensor_UtilityDlg() {
  // Put back what it changed while the driver is still bound, and say if it could not.
  if (live_view_ != nullptr) live_view_->done(QDialog::Rejected);
  delete live_view_;
  inspector_.Release();
}

// The control table of the window, in dialog units and in tab order.
void CKestrane_Gsensor_UtilityDlg::CreateControls() {
  const DialogUnits du(font());

  du.Place(Label(KGU_INDEX_LABEL_TEXT, this), KGU_INDEX_LABEL_RECT);

  selector_ = new QComboBox(this);
  selector_->setObjectName(QStringLiteral("registerSelector"));
  selector_->setEditable(true);
  selector_->setInsertPolicy(QComboBox::NoInsert);
  // Typing must not complete to an entry: only picking one from the list selects it.
  selector_->setCompleter(nullptr);
  selector_->setGeometry(du.X(kSelectorRect.x()), du.Y(kSelectorRect.y()), du.X(kSelectorRect.width()),
                         selector_->sizeHint().height());
  selector_->setMaxVisibleItems(
      std::max(1, (du.Y(kSelectorRect.height()) - selector_->height()) / fontMetrics().height()));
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

  auto* read = Button(KGU_READ_TEXT, "readButton", this);
  du.Place(read, KGU_READ_RECT);
  read_value_ = Field("readValue", true, this);
  du.Place(read_value_, KGU_READ_VALUE_RECT);

  auto* write = Button(KGU_WRITE_TEXT, "writeButton", this);
  du.Place(write, KGU_WRITE_RECT);
  write_value_ = Field("writeValue", false, this);
  du.Place(write_value_, KGU_WRITE_VALUE_RECT);
  du.Place(Label(KGU_EXAMPLE_TEXT, this), KGU_EXAMPLE_RECT);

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
  du.Place(register_list_, KGU_LIST_RECT);

  auto* refresh = Button(KGU_REFRESH_TEXT, "refreshButton", this);
  du.Place(refresh, KGU_REFRESH_RECT);

  du.Place(Label(KGU_X_LABEL_TEXT, this), KGU_X_LABEL_RECT);
  du.Place(Label(KGU_Y_LABEL_TEXT, this), KGU_Y_LABEL_RECT);
  du.Place(Label(KGU_Z_LABEL_TEXT, this), KGU_Z_LABEL_RECT);
  x_value_ = Field("xValue", true, this);
  du.Place(x_value_, KGU_X_VALUE_RECT);
  y_value_ = Field("yValue", true, this);
  du.Place(y_value_, KGU_Y_VALUE_RECT);
  z_value_ = Field("zValue", true, this);
  du.Place(z_value_, KGU_Z_VALUE_RECT);
  binding_status_ = Label("", this);
  binding_status_->setObjectName(QStringLiteral("bindingStatus"));
  binding_status_->setWordWrap(true);
  binding_status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  du.Place(binding_status_, KGU_BINDING_STATUS_RECT);

  QWidget* tab_order[] = {selector_,      read,    read_value_, write,    write_value_,
                          register_list_, refresh, x_value_,    y_value_, z_value_};
  for (size_t i = 1; i < std::size(tab_order); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);

  connect(read, &QPushButton::clicked, this, &CKestrane_Gsensor_UtilityDlg::OnReadRegister);
  connect(write, &QPushButton::clicked, this, &CKestrane_Gsensor_UtilityDlg::OnWriteRegister);
  connect(refresh, &QPushButton::clicked, this, &CKestrane_Gsensor_UtilityDlg::OnRefreshRegisters);

  // Enter, Escape and F1 mean the same wherever the focus is in this window.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

  setFixedSize(du.X(KGU_MAIN_WIDTH), du.Y(KGU_MAIN_HEIGHT));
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

void CKestrane_Gsensor_UtilityDlg::SetBindingStatus(const std::string& text) {
  binding_status_->setText(Text(text));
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

void CKestrane_Gsensor_UtilityDlg::OnLiveView() {
  if (live_view_ == nullptr) {
    live_view_ = new CLiveViewDlg(calls_, this);
    connect(live_view_, &QDialog::finished, live_view_, &QObject::deleteLater);
  }
  live_view_->show();
  live_view_->raise();
  live_view_->activateWindow();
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
  menu.addAction(QString::fromLatin1(KGU_ABOUT_ITEM_TEXT), this, &CKestrane_Gsensor_UtilityDlg::OnAbout);
  menu.addAction(QString::fromLatin1(KGU_LIVE_ITEM_TEXT), this, &CKestrane_Gsensor_UtilityDlg::OnLiveView);
  menu.exec(event->globalPos());
}
