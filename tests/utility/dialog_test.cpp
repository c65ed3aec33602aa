// SPDX-License-Identifier: MIT
// The real dialog with the real library on the simulated sensor (instant
// timing), under the offscreen platform. Faults are switched between tests by
// releasing the library: the next call loads the driver afresh with the new
// KESTRANE_SIM_FAULT.
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <memory>
#include <thread>

#include "about_dialog.h"
#include "dialog_cases.h"
#include "dialog_units.h"
#include "library_wraps.h"
#include "main_dialog.h"
#include "message_box.h"

namespace {

// One message as the presenter was given it. `owner` is only compared with the dialog's address;
// the record does not own the widget, and `init` drops it before the next test.
struct Message {
  QWidget* owner;
  QString caption;
  QString text;
};

// Messages in the order they were shown. `init` empties the list, so a size of 1 means one message
// in this test or data row.
std::vector<Message> g_messages;
// Runs inside the presenter, so the dialog is still waiting in its message call, as it would with
// a real box open. Hooks capture a test's locals by reference, so `init` must clear this before
// another test can show a message.
std::function<void()> g_while_message_open;

// Also usable with a dialog open: its next library call then meets the new fault, while the window
// keeps what it already shows.
void SwitchFault(const char* fault) {
  Library_Release();
  qputenv("KESTRANE_SIM_FAULT", fault);
}

// Fails reads of the six data registers, leaves every other call real.
int ReadFailingDataRegisters(uint8_t reg, uint8_t* value) {
  // Both ends are included, and `*value` is left untouched, so a caller has to go by the returned
  // code.
  if (reg >= 50 && reg <= 55) return KESTRANE_BUS_ERROR;
  return G_Sensor_Read(reg, value);
}

// Calls `g_on_read` before each read, then reads for real.
std::function<void(uint8_t)> g_on_read;
// A plain function, so the hook it calls has to be a global. The hook runs before the read and can
// therefore see the window as it stood at that moment.
int ReadWatched(uint8_t reg, uint8_t* value) {
  if (g_on_read) g_on_read(reg);
  return G_Sensor_Read(reg, value);
}

// Notes whether a widget was painted while a list showed no rows.
struct PaintedEmpty : QObject {
  explicit PaintedEmpty(QTreeWidget* watched_list) : list(watched_list) {}
  // Returning false lets the event go on to the list, which still paints itself. `seen` is never
  // set back, so the moment at which a test looks at it matters.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && list->topLevelItemCount() == 0) seen = true;
    return false;
  }
  // Not owned: the list must outlive this filter.
  QTreeWidget* list;
  bool seen = false;
};

// Keeps order and number, so comparing with a one-entry list also proves that nothing else was
// shown.
QStringList Texts(const std::vector<Message>& messages) {
  QStringList texts;
  for (const auto& m : messages) texts << m.text;
  return texts;
}

}  // namespace

// Qt Test runs the private slots that return void and take no arguments: `initTestCase` once, then
// `init` and `cleanup` around each test and each row of its `_data` table. A test calls `Start`
// before it touches a control, because the helpers look controls up in `dialog_`.
class DialogTest : public QObject {
  Q_OBJECT

 private:
  // Made by `Start`, destroyed by `cleanup`, and null in between.
  std::unique_ptr<CKestrane_Gsensor_UtilityDlg> dialog_;

  template <typename T>
  T* Child(const char* name) {
    T* child = dialog_->findChild<T*>(QString::fromLatin1(name));
    // Ends the whole run: a null control would crash the caller, and a wrong name is a mistake in
    // the test rather than a result.
    if (child == nullptr) qFatal("no control %s", name);
    return child;
  }
  QTreeWidget* List() { return Child<QTreeWidget>("registerList"); }
  QComboBox* Selector() { return Child<QComboBox>("registerSelector"); }
  QString Field(const char* name) { return Child<QLineEdit>(name)->text(); }
  void Click(const char* name) { QTest::mouseClick(Child<QPushButton>(name), Qt::LeftButton); }

  // Runs the dialog's set-up without showing the window, so startup messages arrive during this
  // call. Wrapped calls must be filled in before it, as the set-up already reads registers.
  void Start(LibraryCalls calls = {}) {
    dialog_ = std::make_unique<CKestrane_Gsensor_UtilityDlg>(calls);
    dialog_->OnInitDialog();
  }
  // Delivers a timer event with the dialog's own timer id and returns once it is handled, so tests
  // need not wait 300 ms.
  void Tick() {
    QTimerEvent tick(dialog_->AxisTimerId());
    QCoreApplication::sendEvent(dialog_.get(), &tick);
  }
  void ShowAndActivate() {
    dialog_->show();
    // A failure here returns from this helper only; the calling test is marked failed but goes on.
    QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
  }
  // Asks the library directly, past the dialog's `LibraryCalls`, so `ReadWatched` does not count
  // these reads and `ReadFailingDataRegisters` does not fail them.
  uint8_t Register(uint8_t reg) {
    uint8_t value = 0;
    if (G_Sensor_Read(reg, &value) != KESTRANE_OK) qFatal("register %d unreadable", reg);
    return value;
  }

 private slots:
  void initTestCase() {
    // Takes the place of the modal box, so message calls return at once instead of waiting for a
    // click. The message is stored first, so the hook already finds it in `g_messages`.
    SetMessagePresenter([](QWidget* owner, const QString& caption, const QString& text) {
      g_messages.push_back({owner, caption, text});
      if (g_while_message_open) g_while_message_open();
    });
  }

  // The fresh start matters between data rows too: "long zeros" writes FF to register 29, and the
  // "zz" row after it expects to find 0 there.
  void init() {
    SwitchFault("none");
    g_messages.clear();
    g_while_message_open = nullptr;
    g_on_read = nullptr;
  }

  // Runs even when a failed check left the test early, so the dialog is gone before the next
  // `init` releases the library.
  void cleanup() { dialog_.reset(); }

  void startupFillsTheWindow() {
    Start();
    QVERIFY(g_messages.empty());
    QCOMPARE(Selector()->count(), 30);
    // From index 1 on, entry n stands for register 28 + n: 17 is register 45 and 22 is register
    // 50. The list has one more row, "1~28", so its row n is register 27 + n: 18 is 45 and 23 is
    // 50.
    QCOMPARE(Selector()->currentIndex(), 17);
    QCOMPARE(Selector()->itemText(0), QString("00 : DEVID"));
    QCOMPARE(Selector()->itemText(22), QString("50 : DATA_X0"));
    QCOMPARE(Field("writeValue"), QString("0A"));
    QCOMPARE(Field("readValue"), QString("0A"));

    QCOMPARE(List()->headerItem()->columnCount(), 5);
    QCOMPARE(List()->headerItem()->text(3), QString("Value"));
    const int widths[] = {40, 110, 40, 40, 300};
    for (int c = 0; c < 5; ++c) QCOMPARE(List()->columnWidth(c), widths[c]);
    QCOMPARE(List()->topLevelItemCount(), 31);
    QCOMPARE(List()->topLevelItem(0)->text(3), QString("E5 "));
    QCOMPARE(List()->topLevelItem(1)->text(0), QString("1~28"));
    // The row for the range 1 to 28 stands for no single register, so it has no value.
    QCOMPARE(List()->topLevelItem(1)->text(3), QString());
    QCOMPARE(List()->topLevelItem(18)->text(0), QString("45"));
    QCOMPARE(List()->topLevelItem(18)->text(3), QString("0A "));
    QCOMPARE(List()->topLevelItem(23)->text(1), QString("DATAX0"));

    // X/Y/Z are first filled by the first tick of the 300 ms timer.
    QVERIFY(dialog_->AxisTimerId() != 0);
    QCOMPARE(Field("zValue"), QString());
    Tick();
    // Gravity lies along Z: 242 to 270 passes for Z, -14 to 14 for X.
    QVERIFY(qAbs(Field("zValue").toInt() - 256) < 15);
    QVERIFY(qAbs(Field("xValue").toInt()) < 15);
  }

  void startupFailures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    for (const auto& c : kStartupFailures) QTest::newRow(c.name) << c.fault << c.message;
  }
  void startupFailures() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    SwitchFault(fault.toLatin1().constData());
    Start();
    // Exactly one message, even though the rest of the window is still set up around the failure.
    QCOMPARE(Texts(g_messages), QStringList{message});
    QCOMPARE(g_messages[0].owner, dialog_.get());
    QCOMPARE(Selector()->count(), 30);
    QCOMPARE(Field("writeValue"), QString("0A"));
    QCOMPARE(List()->topLevelItemCount(), 0);
    QCOMPARE(List()->headerItem()->columnCount(), 5);
    // No timer was started, so the axis fields can never fill and no tick repeats the failure.
    QCOMPARE(dialog_->AxisTimerId(), 0);
    QCOMPARE(Field("xValue") + Field("yValue") + Field("zValue"), QString());
  }

  void commandsUnderABusFault() {
    Start();
    // The dialog opened on a working sensor; only the commands after this line meet the fault.
    SwitchFault("no-device");
    Click("readButton");
    QCOMPARE(Field("readValue"), QString("?"));
    Click("writeButton");
    // A failed write is reported in a message, while a failed read only puts "?" in its field.
    QCOMPARE(Texts(g_messages), QStringList{"Set Gsensor Data Failed!!!"});
    Click("refreshButton");
    QCOMPARE(List()->topLevelItemCount(), 0);  // the device ID read failed
    // Still the message from the write: the failed refresh adds none of its own.
    QCOMPARE(g_messages.size(), size_t{1});
    Tick();
    QCOMPARE(Field("xValue"), QString("?"));

    SwitchFault("none");  // numbers again as soon as the reads succeed
    Tick();
    QVERIFY(Field("xValue") != "?");
  }

  void refreshMarksFailedRows() {
    LibraryCalls calls;
    calls.read = ReadFailingDataRegisters;
    Start(calls);
    QCOMPARE(List()->topLevelItemCount(), 31);
    // Rows 23 to 28 are registers 50 to 55. The device ID read succeeds, so the refresh goes on
    // past each failure, and row 29, register 56, is filled again.
    for (int row = 23; row <= 28; ++row) QCOMPARE(List()->topLevelItem(row)->text(3), QString("?"));
    QCOMPARE(List()->topLevelItem(29)->text(3), QString("00 "));
  }

  void writeToReadOnlyRegisterIsRefused() {
    Start();
    // The write field still holds the valid "0A" from startup, so the refusal comes from the
    // register and not from the text.
    Selector()->setCurrentIndex(15);  // 43 : ACT_TAP_STATUS
    Click("writeButton");
    QCOMPARE(Texts(g_messages), QStringList{"Set Gsensor Data Failed!!!"});
  }

  void writeValueIsChecked_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("written");
    for (const auto& c : kWriteCases) QTest::newRow(c.name) << c.text << c.written;
  }
  void writeValueIsChecked() {
    QFETCH(QString, text);
    QFETCH(int, written);
    Start();
    Selector()->setCurrentIndex(1);  // 29 : THRESH_TAP, 0 at reset
    Child<QLineEdit>("writeValue")->setText(text);
    Click("writeButton");
    // A refused text must do both: show the expected form and leave the register at 0. An accepted
    // one must write without any message.
    if (written < 0) {
      QCOMPARE(g_messages.size(), size_t{1});
      QVERIFY(g_messages[0].text.endsWith("!!!"));
      QVERIFY(g_messages[0].text.contains("Ex : 0xFF or FF"));
      QCOMPARE(Register(29), uint8_t{0});
    } else {
      QVERIFY(g_messages.empty());
      QCOMPARE(int(Register(29)), written);
    }
  }

  void typedOverSelectorAddressesRegister27() {
    Start();
    // With typed text no entry is current, and index -1 in the 28 + n rule gives 27, a register
    // that can be neither read nor written here.
    QTest::keyClicks(Selector()->lineEdit(), "x");
    Click("readButton");
    QCOMPARE(Field("readValue"), QString("?"));
    Click("writeButton");
    QCOMPARE(Texts(g_messages), QStringList{"Set Gsensor Data Failed!!!"});
  }

  // The rows, not only the frame around them, show empty while the reads run.
  void refreshShowsTheListEmptyWhileItReads() {
    LibraryCalls calls;
    calls.read = ReadWatched;
    Start(calls);
    // The window has to be on screen, or the list gets no paint events to watch.
    ShowAndActivate();
    QCOMPARE(List()->topLevelItemCount(), 31);
    PaintedEmpty painted(List());
    List()->viewport()->installEventFilter(&painted);
    bool empty_on_screen = false;
    // Set after `Start`, so the reads that first filled the list are not seen. Register 0 is the
    // first one a refresh reads; taking `seen` at that moment proves the empty list was painted
    // before the reads and not after them.
    g_on_read = [&](uint8_t reg) {
      if (reg == 0) empty_on_screen = painted.seen;
    };
    Click("refreshButton");
    QVERIFY(empty_on_screen);
    QCOMPARE(List()->topLevelItemCount(), 31);
  }

  // Types `text` over the selector's entry, leaves the box, which ends the
  // typing, and presses Read: the registers it read.
  std::vector<int> ReadsAfterTyping(const char* text) {
    // Returns a value and takes an argument, so Qt Test does not run it as a test although it
    // stands among the slots.
    LibraryCalls calls;
    calls.read = ReadWatched;
    Start(calls);
    ShowAndActivate();
    std::vector<int> reads;
    // Installed after `Start`, so only the reads caused by the Read button are collected.
    g_on_read = [&](uint8_t reg) { reads.push_back(reg); };
    Selector()->setFocus();
    Selector()->lineEdit()->clear();
    QTest::keyClicks(Selector()->lineEdit(), text);
    Child<QPushButton>("readButton")->setFocus();
    Click("readButton");
    // The hook refers to the local `reads` and must go before this function returns.
    g_on_read = nullptr;
    return reads;
  }

  // Typing never picks an entry: "4" stays "4", not "40 : THRESH_FF".
  void typedTextSelectsNoEntry() {
    // A single read of 27 shows that no entry was current; a completed "40 : THRESH_FF" would have
    // read 40.
    QCOMPARE(ReadsAfterTyping("4"), std::vector<int>{27});
    QCOMPARE(Selector()->lineEdit()->text(), QString("4"));
    QCOMPARE(Field("readValue"), QString("?"));
  }

  // An entry's whole text typed by hand is still typing: it selects nothing,
  // as in the Win32 face. Picking an entry afterwards does.
  void typedWholeEntryTextSelectsNoEntry() {
    QCOMPARE(ReadsAfterTyping("29 : THRESH_TAP"), std::vector<int>{27});
    std::vector<int> reads;
    g_on_read = [&](uint8_t reg) { reads.push_back(reg); };
    QTest::keyClick(Selector(), Qt::Key_Down);  // a pick with the keys
    Click("readButton");
    QCOMPARE(reads.size(), size_t{1});
    // Which entry the key lands on does not matter, only that one is current again.
    QVERIFY(reads[0] != 27);
  }

  // Like a list view without extended styles: a selected row is marked in
  // its first column only.
  void selectionMarksTheFirstColumnOnly() {
    Start();
    ShowAndActivate();
    List()->topLevelItem(18)->setSelected(true);
    List()->setFocus();
    const QImage image = List()->viewport()->grab().toImage();
    const QRect selected = List()->visualItemRect(List()->topLevelItem(18));
    const QRect plain = List()->visualItemRect(List()->topLevelItem(20));
    // The Type column spans 150 to 190, so x = 186 lies inside it, past its text. Blank spots are
    // compared because the text itself differs between rows.
    const int type_blank_x = 40 + 110 + 36;  // right of "R/W" in the Type column
    const int num_blank_x = 36;              // right of "45" in the Num column
    // The unselected row serves as the reference, so the check depends on no particular highlight
    // colour.
    QVERIFY(image.pixel(num_blank_x, selected.center().y()) != image.pixel(num_blank_x, plain.center().y()));
    QCOMPARE(image.pixel(type_blank_x, selected.center().y()), image.pixel(type_blank_x, plain.center().y()));
  }

  void ticksGoOnBehindAMessageBox() {
    Start();
    QCOMPARE(Field("xValue"), QString());
    QString x_while_open;
    g_while_message_open = [&] {
      QEventLoop loop;  // a modal box's own loop
      // Long enough for two 300 ms ticks. The loop runs inside the presenter, so the field is read
      // before the write command gets control back.
      QTimer::singleShot(700, &loop, &QEventLoop::quit);
      loop.exec();
      x_while_open = Field("xValue");
    };
    // Writing a read-only register is the means of getting a message shown.
    Selector()->setCurrentIndex(15);
    Click("writeButton");
    QVERIFY(!x_while_open.isEmpty());
  }

  // A long library call blocks the thread; the ticks that fell due meanwhile
  // come as one, not as a burst.
  void blockedTicksDoNotPileUp() {
    LibraryCalls calls;
    calls.x_axis = CountingXAxis;
    calls.xyz_axes = CountingXyzAxes;
    Start(calls);
    g_x_reads = 0;
    // Blocks without an event loop, past the ticks due at 300 and 600 ms. The 100 ms wait then
    // delivers them, and ends before the next one is due at 900 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // two periods fall due
    QTest::qWait(100);
    QCOMPARE(g_x_reads, 1);
  }

  // Read-only fields look it; a description cut by its column is whole when pointed at.
  void readOnlyFieldsAndCutDescriptions() {
    Start();
    for (const char* name : {"readValue", "xValue", "yValue", "zValue"}) {
      const QPalette palette = Child<QLineEdit>(name)->palette();
      // A field that cannot be edited takes the window's own background colour.
      QCOMPARE(palette.color(QPalette::Base), palette.color(QPalette::Window));
    }
    const QPalette writable = Child<QLineEdit>("writeValue")->palette();
    QVERIFY(writable.color(QPalette::Base) != writable.color(QPalette::Window));
    const auto found = List()->findItems("ACT_INACT_CTL", Qt::MatchExactly, 1);
    QCOMPARE(found.size(), qsizetype{1});
    QCOMPARE(found[0]->toolTip(4), QString("Axis enable control for activity and inactivity detection"));
  }

  void realMessageBoxForm() {
    // Returns the recorder that was in place, so that it can be put back below.
    const MessagePresenter recorder = SetMessagePresenter(nullptr);  // the real box
    SwitchFault("driver-closed");
    // Starts at a value the test does not expect, so the check fails if the box was never found.
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    QString caption, text;
    QWidget* owner = nullptr;
    QPoint centre;
    // Queued before `Start`, which blocks inside the real box: the timer fires in the box's own
    // loop, takes its details and closes it.
    QTimer::singleShot(50, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        centre = box->geometry().center();
        icon = box->icon();
        buttons = box->standardButtons();
        caption = box->windowTitle();
        text = box->text();
        owner = box->parentWidget();
        box->accept();
      }
    });
    Start();
    // Put back before the first check, because a failed check leaves the function, and later tests
    // would then stop at real boxes.
    SetMessagePresenter(recorder);
    QCOMPARE(text, QString("Load library failed!!!"));
    // The driver's reason, in the window beside the box.
    const auto* status = dialog_->findChild<QLabel*>(QStringLiteral("bindingStatus"));
    QVERIFY(status != nullptr);
    QVERIFY2(status->text().contains("KESTRANE_SIM_FAULT=driver-closed"), qPrintable(status->text()));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(caption, QString("utility_tests"));
    QCOMPARE(owner, dialog_.get());
    // Before the window is shown, the box stands in the middle of the screen.
    const QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((centre - screen_centre).manhattanLength() <= 4,
             qPrintable(QString("box centre %1,%2").arg(centre.x()).arg(centre.y())));
  }

  void escapeEnds() {
    Start();
    ShowAndActivate();
    // Sent to the edit inside the selector, so the key has to find its way up to the dialog.
    QTest::keyClick(Selector()->lineEdit(), Qt::Key_Escape);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->result(), int(QDialog::Rejected));
  }

  void enterEndsUnlessOnAButton_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("ends");
    QTest::newRow("selector") << "registerSelector" << true;
    QTest::newRow("write field") << "writeValue" << true;
    QTest::newRow("list") << "registerList" << true;
    QTest::newRow("read button") << "readButton" << false;
  }
  void enterEndsUnlessOnAButton() {
    QFETCH(QString, focus);
    QFETCH(bool, ends);
    Start();
    ShowAndActivate();
    // Differs from the register's 0A, so an unwanted write would show as 55. The read field is
    // cleared so that "0A" in it can only come from a new read.
    Child<QLineEdit>("writeValue")->setText("55");
    Child<QLineEdit>("readValue")->clear();
    QWidget* target = dialog_->findChild<QWidget*>(focus);
    target->setFocus();
    // Goes to whatever really has the focus, since the selector may pass it on to its inner edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(!dialog_->isVisible(), ends);
    QCOMPARE(Register(45), uint8_t{0x0A});                   // Enter never writes
    if (!ends) QCOMPARE(Field("readValue"), QString("0A"));  // the button was pressed
  }

  void focusStartsInTheSelector() {
    Start();
    ShowAndActivate();
    QVERIFY(QApplication::focusWidget() == Selector() ||
            QApplication::focusWidget() == Selector()->lineEdit());
  }

  void aboutFromF1AndTheContextMenu() {
    Start();
    ShowAndActivate();
    QString title;
    // Queued first, because the key press below does not return until the modal box is closed.
    // `title` stays empty if no box opened.
    QTimer::singleShot(50, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      title = modal ? modal->windowTitle() : QString();
      if (modal) modal->close();
    });
    QTest::keyClick(Selector()->lineEdit(), Qt::Key_F1);
    QCOMPARE(title, QString("About Kestrane_Gsensor_Utility"));
    QVERIFY(dialog_->isVisible());

    QString item;
    // The same order for the menu, which holds up `sendEvent` until it closes.
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu && !menu->actions().isEmpty()) item = menu->actions().first()->text();
      if (menu) menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dialog_->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(dialog_.get(), &event);
    QCOMPARE(item, QString("&About Kestrane_Gsensor_Utility..."));
  }

  void liveViewFromTheMenuBelowAboutAndFromCtrlL() {
    Start();
    ShowAndActivate();
    QStringList items;
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu) {
        for (QAction* action : menu->actions()) items << action->text();
        // Live View is picked as the last entry, so its place below About is tested along with its
        // action.
        menu->actions().last()->trigger();
        menu->close();
      }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dialog_->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(dialog_.get(), &event);
    QCOMPARE(items, QStringList({"&About Kestrane_Gsensor_Utility...", "Live View..."}));
    // Becomes null by itself when the window is deleted, which lets the check after `close` tell
    // deletion from hiding.
    QPointer<CLiveViewDlg> live = dialog_->LiveViewWindow();
    QVERIFY(live != nullptr && live->isVisible());
    QCOMPARE(live->windowTitle(), QString("Live View - Kestrane_Gsensor_Utility"));
    live->close();
    QTRY_VERIFY(live == nullptr);  // gone, not hidden

    // The shortcut is tried in the main window, so that window must be active again first.
    dialog_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
    QTest::keyClick(Selector()->lineEdit(), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(dialog_->LiveViewWindow() != nullptr);
    QVERIFY(dialog_->LiveViewWindow()->isVisible());
  }

  // Opens, runs, pauses, runs and closes, on either feed; the main window
  // keeps its 300 ms update meanwhile, and what the view changed comes back.
  void liveViewRunsPausesAndPutsBackOnClose_data() {
    QTest::addColumn<bool>("block_read");
    QTest::newRow("capture") << true;
    QTest::newRow("polled") << false;
  }
  void liveViewRunsPausesAndPutsBackOnClose() {
    QFETCH(bool, block_read);
    LibraryCalls calls;
    // Without block reads the view falls back to polling, which is the second data row.
    if (!block_read) calls.host_features = NoBlockRead;
    calls.x_axis = CountingXAxis;
    calls.xyz_axes = CountingXyzAxes;
    calls.read = ReadWatched;
    Start(calls);
    // Settings unlike the view's own, so that putting them back can be seen: 0x31 goes from 0x01
    // to 0x0B and must return to 0x01.
    QCOMPARE(G_Sensor_Write(0x2C, 0x0A), KESTRANE_OK);  // BW_RATE 100 Hz
    QCOMPARE(G_Sensor_Write(0x31, 0x01), KESTRANE_OK);  // DATA_FORMAT +-4 g
    const uint8_t power = Register(0x2D);
    dialog_->OnLiveView();
    QPointer<CLiveViewDlg> live = dialog_->LiveViewWindow();
    QVERIFY(live != nullptr);
    const auto& core = live->Core();
    QCOMPARE(core.Polled(), !block_read);
    QTRY_VERIFY(core.Samples().Size() > 10);
    QCOMPARE(Register(0x31), uint8_t(0x0B));  // full resolution, +-16 g
    // The capture owns the FIFO: the main window shows its newest sample
    // and reads nothing. Polled reads take nothing from anyone.
    g_x_reads = 0;
    Tick();
    QCOMPARE(g_x_reads, block_read ? 0 : 1);
    QVERIFY(!Field("zValue").isEmpty());
    std::vector<uint8_t> reads;
    g_on_read = [&](uint8_t reg) { reads.push_back(reg); };
    Click("refreshButton");
    // Cleared before more ticks run, so `reads` holds the refresh alone.
    g_on_read = nullptr;
    const bool data_read =
        std::any_of(reads.begin(), reads.end(), [](uint8_t reg) { return reg >= 50 && reg <= 55; });
    // Under a capture the refresh leaves registers 50 to 55 alone as well, since reading them
    // would take samples from the FIFO.
    QCOMPARE(data_read, !block_read);

    auto* run = live->findChild<QPushButton*>("run");
    QCOMPARE(run->text(), QString("Pause"));
    QTest::mouseClick(run, Qt::LeftButton);
    QCOMPARE(run->text(), QString("Run"));
    // Pausing already puts the format back, without waiting for the window to close.
    QCOMPARE(Register(0x31), uint8_t(0x01));
    const size_t held = core.Samples().Size();
    QTest::qWait(3 * kestrane::live::kTickMs);
    QCOMPARE(core.Samples().Size(), held);  // paused: the picture stands
    QTest::mouseClick(run, Qt::LeftButton);
    QCOMPARE(run->text(), QString("Pause"));
    QTRY_VERIFY(core.Samples().Size() > 5);

    live->close();
    QCOMPARE(Register(0x2C), uint8_t(0x0A));
    QCOMPARE(Register(0x31), uint8_t(0x01));
    QCOMPARE(Register(0x2D), power);
    QVERIFY(g_messages.empty());
  }

  void liveViewExportsTheVisibleWindowAndTheChart() {
    Start();
    dialog_->OnLiveView();
    CLiveViewDlg* live = dialog_->LiveViewWindow();
    live->show();
    QTRY_VERIFY(live->Core().Samples().Size() > 10);
    // Paused first, so the number of samples stands still between the export and the comparison.
    QTest::mouseClick(live->findChild<QPushButton*>("run"), Qt::LeftButton);
    QTemporaryDir dir;
    QVERIFY(live->ExportCsvTo(dir.filePath("view.csv")));
    QFile csv(dir.filePath("view.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("t_s,x_g,y_g,z_g"));
    // The header and the empty piece after the last line break are taken off: 12 samples give 14
    // pieces.
    QCOMPARE(size_t(lines.size() - 2), live->Core().Samples().Size());
    QVERIFY(live->SavePngTo(dir.filePath("chart.png")));
    QImage picture(dir.filePath("chart.png"));
    // The picture is saved in device pixels, so a scaled screen multiplies the chart's size.
    QCOMPARE(picture.size(), live->findChild<QWidget*>("chart")->size() * live->devicePixelRatio());

    QVERIFY(!live->ExportCsvTo(dir.filePath("no/such/folder/view.csv")));
    QCOMPARE(g_messages.size(), size_t(1));
    QVERIFY(g_messages[0].text.startsWith("Could not write "));
  }

  void aboutBoxContents() {
    CAboutDlg about(nullptr);
    QCOMPARE(about.windowTitle(), QString("About Kestrane_Gsensor_Utility"));
    QStringList texts;
    for (auto* label : about.findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains("Kestrane_Gsensor_Utility, Version 1.0 x64"));
    QVERIFY(texts.join(' ').contains(KESTRANE_VERSION));
    // Equal limits mean the box cannot be resized.
    QCOMPARE(about.minimumSize(), about.maximumSize());
  }

  void controlsWhereTheTemplatePutsThemInDialogUnits() {
    Start();
    // Dialog units depend on the font, so the expected pixels are worked out from the dialog's
    // own. The About box and the live view are measured with the same units.
    const DialogUnits du(dialog_->font());
    for (const ControlPlace& c : kControlPlaces) {
      const QRect actual = Child<QWidget>(c.qt_name)->geometry();
      QCOMPARE(actual.x(), du.X(c.x));
      QCOMPARE(actual.y(), du.Y(c.y));
      QCOMPARE(actual.width(), du.X(c.w));
      if (c.h > 0) QCOMPARE(actual.height(), du.Y(c.h));
    }
    QCOMPARE(dialog_->size(), QSize(du.X(kDialogWidthDlu), du.Y(kDialogHeightDlu)));
    CAboutDlg about(nullptr);
    QCOMPARE(about.size(), QSize(du.X(kAboutWidthDlu), du.Y(kAboutHeightDlu)));

    dialog_->OnLiveView();
    CLiveViewDlg* live = dialog_->LiveViewWindow();
    for (const ControlPlace& c : kLiveControlPlaces) {
      const QWidget* control = live->findChild<QWidget*>(QString::fromLatin1(c.qt_name));
      QVERIFY2(control != nullptr, c.qt_name);
      QCOMPARE(control->geometry().x(), du.X(c.x));
      QCOMPARE(control->geometry().y(), du.Y(c.y));
      QCOMPARE(control->geometry().width(), du.X(c.w));
      if (c.h > 0) QCOMPARE(control->geometry().height(), du.Y(c.h));
    }
    QCOMPARE(live->size(), QSize(du.X(kLiveWidthDlu), du.Y(kLiveHeightDlu)));
  }

  void fixedSizeNoMaximiseNothingClipped() {
    Start();
    QCOMPARE(dialog_->minimumSize(), dialog_->maximumSize());
    QVERIFY(!(dialog_->windowFlags() & Qt::WindowMaximizeButtonHint));
    CAboutDlg about(nullptr);
    // The longest texts the live view shows: polled, with losses.
    LibraryCalls polled;
    polled.host_features = NoBlockRead;
    // Only built and measured, never shown or started, so the label texts set by hand below stay
    // in place.
    CLiveViewDlg live(polled, nullptr);
    // Three more digits leave room for a longer count of losses.
    live.findChild<QLabel*>("source")->setText(QString::fromStdString(live.Core().SourceText()) + "000");
    live.findChild<QLabel*>("reading")->setText("10.000 s ago: X -15.999 g, Y -15.999 g, Z -15.999 g");
    for (QWidget* window : {static_cast<QWidget*>(dialog_.get()), static_cast<QWidget*>(&about),
                            static_cast<QWidget*>(&live)}) {
      for (auto* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 qPrintable(label->text()));
        QVERIFY2(label->fontMetrics().height() <= label->height(), qPrintable(label->text()));
      }
      for (auto* button : window->findChildren<QPushButton*>()) {
        // The 6 pixels are what the button needs beyond its text.
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 6;
        QVERIFY2(needed <= button->width(), qPrintable(button->text()));
      }
    }
  }
};

// Supplies `main` with a QApplication. The `.moc` include after it is needed because the
// `Q_OBJECT` class is defined in a source file and not in a header.
QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
