// SPDX-License-Identifier: MIT
#include "live_view_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>

#include "controls.h"
#include "dialog_template.h"
#include "dialog_units.h"
#include "message_box.h"
#include "picture_widget.h"

namespace live = kestrane::live;

namespace {

// The choice is set before the caller connects any signal, so building the box does not trigger a
// change in the core.
QComboBox* Choices(const char* name, const std::vector<std::string>& texts, int chosen, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  for (const std::string& text : texts) box->addItem(Text(text));
  box->setCurrentIndex(chosen);
  return box;
}

}  // namespace

// The order matters: the controls must exist before ShowState writes to them, and the clock must
// run before Now is first asked. The feed is started before the timer that drives it.
CLiveViewDlg::CLiveViewDlg(const LibraryCalls& calls, QWidget* parent) : QDialog(parent), core_(calls) {
  setWindowTitle(QStringLiteral(KGU_LIVE_CAPTION));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  CreateControls();
  clock_.start();
  Tell(core_.Start(Now()));
  ShowState();
  timer_id_ = startTimer(live::kTickMs, Qt::PreciseTimer);
}

void CLiveViewDlg::CreateControls() {
  const DialogUnits du(font());
  // Takes the rectangle in dialog units and converts it here, so it must not be passed through
  // du.Rect first.
  auto place_box = [&](QComboBox* box, QRect rect) {
    // The template's height is the open list's; the closed box keeps its own.
    box->setGeometry(du.X(rect.x()), du.Y(rect.y()), du.X(rect.width()), box->sizeHint().height());
  };

  du.Place(Label(KGU_LIVE_RATE_LABEL_TEXT, this), KGU_LIVE_RATE_LABEL_RECT);
  auto* rate = Choices("rate", core_.RateTexts(), core_.RateIndex(), this);
  place_box(rate, QRect(KGU_LIVE_RATE_RECT));
  // The caption is left to ShowState, because it changes with the state of the core.
  run_ = Button("", "run", this);
  du.Place(run_, KGU_LIVE_RUN_RECT);
  du.Place(Label(KGU_LIVE_SCALE_LABEL_TEXT, this), KGU_LIVE_SCALE_LABEL_RECT);
  auto* scale = Choices("scale", live::LiveView::ScaleTexts(), core_.ScaleIndex(), this);
  place_box(scale, QRect(KGU_LIVE_SCALE_RECT));
  auto* export_csv = Button(KGU_LIVE_EXPORT_CSV_TEXT, "exportCsv", this);
  du.Place(export_csv, KGU_LIVE_EXPORT_CSV_RECT);
  auto* save_png = Button(KGU_LIVE_SAVE_PNG_TEXT, "savePng", this);
  du.Place(save_png, KGU_LIVE_SAVE_PNG_RECT);

  // The widget gets its content through this callback, which passes on the size and text metrics
  // to draw for. The core thus needs no knowledge of Qt, and update() is enough to show new data.
  chart_ = new PictureWidget(
      [this](int w, int h, const live::TextMetrics& text) { return core_.ChartPicture(w, h, text); }, this);
  chart_->setObjectName(QStringLiteral("chart"));
  du.Place(chart_, KGU_LIVE_CHART_RECT);
  source_ = Label("", this);
  source_->setObjectName(QStringLiteral("source"));
  du.Place(source_, KGU_LIVE_SOURCE_RECT);
  tilt_ = Label("", this);
  tilt_->setObjectName(QStringLiteral("tilt"));
  du.Place(tilt_, KGU_LIVE_TILT_RECT);
  reading_ = Label("", this);
  reading_->setObjectName(QStringLiteral("reading"));
  du.Place(reading_, KGU_LIVE_READING_RECT);

  du.Place(Label(KGU_LIVE_AXIS_LABEL_TEXT, this), KGU_LIVE_AXIS_LABEL_RECT);
  auto* axis = Choices("axis", live::LiveView::AxisTexts(), core_.SpectrumAxis(), this);
  place_box(axis, QRect(KGU_LIVE_AXIS_RECT));
  du.Place(Label(KGU_LIVE_POINTS_LABEL_TEXT, this), KGU_LIVE_POINTS_LABEL_RECT);
  auto* points = Choices("points", live::LiveView::PointsTexts(), core_.PointsIndex(), this);
  place_box(points, QRect(KGU_LIVE_POINTS_RECT));
  peak_ = Label("", this);
  peak_->setObjectName(QStringLiteral("peak"));
  du.Place(peak_, KGU_LIVE_PEAK_RECT);
  spectrum_ = new PictureWidget(
      [this](int w, int h, const live::TextMetrics& text) { return core_.SpectrumPicture(w, h, text); },
      this);
  spectrum_->setObjectName(QStringLiteral("spectrum"));
  du.Place(spectrum_, KGU_LIVE_SPECTRUM_RECT);

  // Of the four choices, only a new rate takes the time and can report trouble. Each handler ends
  // in ShowState, so a choice shows at once even while the view is paused and the timer redraws
  // nothing.
  connect(rate, &QComboBox::currentIndexChanged, this, [this](int index) {
    Tell(core_.SetRate(index, Now()));
    ShowState();
  });
  connect(run_, &QPushButton::clicked, this, &CLiveViewDlg::OnRun);
  connect(scale, &QComboBox::currentIndexChanged, this, [this](int index) {
    core_.SetScale(index);
    ShowState();
  });
  connect(axis, &QComboBox::currentIndexChanged, this, [this](int index) {
    core_.SetSpectrumAxis(index);
    ShowState();
  });
  connect(points, &QComboBox::currentIndexChanged, this, [this](int index) {
    core_.SetPoints(index);
    ShowState();
  });
  connect(export_csv, &QPushButton::clicked, this, &CLiveViewDlg::OnExportCsv);
  connect(save_png, &QPushButton::clicked, this, &CLiveViewDlg::OnSavePng);
  // Only the pixel column is remembered. ShowState works out the reading from it anew each time,
  // so the text follows the data as the chart moves on under a resting pointer.
  connect(chart_, &PictureWidget::pointed, this, [this](int x) {
    pointed_x_ = x;
    ShowState();
  });

  setFixedSize(du.X(KGU_LIVE_WIDTH), du.Y(KGU_LIVE_HEIGHT));
}

// Seconds since the window was built, so 1,500,000,000 ns becomes 1.5. The core is given the time
// on every call that needs it, and all those times must come from this one clock.
double CLiveViewDlg::Now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

// An empty text from the core means success, so results can be handed over unchecked.
void CLiveViewDlg::Tell(const std::string& trouble) {
  if (!trouble.empty()) ShowMessage(this, Text(trouble));
}

// Copies the whole state of the core into the widgets. Call it after anything that changes the
// core, since no widget follows the core by itself.
void CLiveViewDlg::ShowState() {
  run_->setText(Text(core_.RunText()));
  source_->setText(Text(core_.SourceText()));
  tilt_->setText(Text(core_.TiltText()));
  peak_->setText(Text(core_.PeakText()));
  // A negative column means that nothing has been pointed at yet. Otherwise the chart's own size
  // and metrics go along, because the column is a pixel within that widget.
  reading_->setText(pointed_x_ < 0 ? QString()
                                   : Text(core_.ReadingText(chart_->width(), chart_->height(),
                                                            chart_->Metrics(), pointed_x_)));
  chart_->update();
  spectrum_->update();
}

void CLiveViewDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_id_) return QDialog::timerEvent(event);
  // The timer keeps running during a pause; its events are just dropped here, so resuming needs no
  // new timer.
  if (core_.Paused()) return;
  Tell(core_.Tick(Now()));
  ShowState();
}

void CLiveViewDlg::OnRun() {
  Tell(core_.TogglePause(Now()));
  ShowState();
}

// The timer is killed first, so that no tick can reach the core once it is closed.
void CLiveViewDlg::done(int result) {
  killTimer(timer_id_);
  const std::string trouble = core_.Close();
  QDialog::done(result);
  // The message comes last and belongs to the parent, as this window has been hidden by then. The
  // text was kept in a local variable for that reason.
  if (!trouble.empty()) ShowMessage(parentWidget(), Text(trouble));
}

// Returns true on success; on failure the user has already been told, so callers need not report
// it again.
bool CLiveViewDlg::ExportCsvTo(const QString& path) {
  const std::string trouble = core_.ExportCsv(path.toLocal8Bit().toStdString());
  Tell(trouble);
  return trouble.empty();
}

bool CLiveViewDlg::SavePngTo(const QString& path) {
  // Grabs the chart widget alone, at its present size, without the spectrum or the labels. The
  // format is named outright, so the file is a PNG whatever its extension.
  if (chart_->grab().save(path, "PNG")) return true;
  Tell(live::LiveView::CannotWrite(path.toLocal8Bit().toStdString()));
  return false;
}

void CLiveViewDlg::OnExportCsv() {
  const QString path =
      QFileDialog::getSaveFileName(this, QString::fromLatin1(KGU_LIVE_EXPORT_CSV_TEXT),
                                   QStringLiteral("live-view.csv"), QStringLiteral("CSV (*.csv)"));
  // An empty path means that the user cancelled, which is no error and gives no message.
  if (!path.isEmpty()) ExportCsvTo(path);
}

void CLiveViewDlg::OnSavePng() {
  const QString path =
      QFileDialog::getSaveFileName(this, QString::fromLatin1(KGU_LIVE_SAVE_PNG_TEXT),
                                   QStringLiteral("live-view.png"), QStringLiteral("PNG (*.png)"));
  if (!path.isEmpty()) SavePngTo(path);
}
