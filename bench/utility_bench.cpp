// SPDX-License-Identifier: MIT
// The register inspector on the simulated sensor: one Refresh (31 rows, 30
// byte-data reads), and a start-up from constructing the dialog to its window
// shown (33 transactions). The Live View: one redraw of 10 s of three axes at
// 400 Hz into a 600-pixel plot, and the window running on the simulator at
// 400 Hz, its frames a second and its share of one core, with the library's
// sleeping wait and with the busy wait it replaced. Run with
// KESTRANE_SIM_TIMING=bus and the offscreen platform.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "Kestrane_Gsensor.h"
#include "floor.h"
#include "main_dialog.h"
#include "message_box.h"
#include "picture_widget.h"

namespace {

namespace live = kestrane::live;

constexpr double kRateHz = 400;
constexpr int kPlotWidth = 600;
constexpr int kRunMs = 2000;  // of the window's event loop, each iteration

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Layout, decimation and painting of 12 000 points, as each frame does.
void BM_LiveChartRedraw(benchmark::State& state) {
  live::SampleRing ring(static_cast<size_t>(live::kWindowSeconds * kRateHz));
  for (size_t n = 0; n < ring.Capacity(); ++n) {
    const double t = static_cast<double>(n) / kRateHz;
    ring.Push({0.3 * std::sin(40 * t), 0.02 * std::cos(300 * t), 1 + 0.01 * std::sin(900 * t)});
  }
  QImage image(kPlotWidth + 100, 300, QImage::Format_RGB32);
  QPainter painter(&image);
  const live::TextMetrics text{painter.fontMetrics().averageCharWidth(), painter.fontMetrics().height()};
  const live::Rect plot = live::PlotArea(image.width(), image.height(), text);
  const live::Rect wide{plot.left, plot.top, kPlotWidth, plot.height};
  for (auto _ : state) {
    const live::ChartFrame frame = live::LayOutChart(ring, kRateHz, wide, live::kYScales[0]);
    PaintPicture(painter, live::DrawChart(frame, image.width(), image.height(), text));
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveChartRedraw)->Unit(benchmark::kMicrosecond);

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Times every paint of every widget and every tick of the Live View's timer
// (its feed's poll, and the labels it sets), delivering each itself inside its
// own delivery and stopping it there; counts the chart's paints.
struct EventTimer : QObject {
  EventTimer(QObject* view, QObject* chart) : view_(view), chart_(chart) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool paint = event->type() == QEvent::Paint;
    const bool tick = event->type() == QEvent::Timer && watched == view_;
    if ((!paint && !tick) || delivering_) return false;
    if (watched == chart_) ++paints;
    delivering_ = true;
    const double start = ThreadCpuSeconds();
    watched->event(event);
    (paint ? painting_s : ticking_s) += ThreadCpuSeconds() - start;
    delivering_ = false;
    return true;
  }
  int paints = 0;
  double painting_s = 0, ticking_s = 0;

 private:
  QObject* view_;
  QObject* chart_;
  bool delivering_ = false;
};

// The window as a user runs it: each iteration two seconds of its event loop.
// Its feed (the ticks of its timer) is judged against the floor; the rest is
// the painting of its widgets and Qt's own.
void BM_LiveViewRunning(benchmark::State& state) {
  // The library reads the wait it uses when it binds.
  Library_Release();
  setenv("KESTRANE_BUSY_WAIT", state.range(0) != 0 ? "1" : "0", 1);
  CKestrane_Gsensor_UtilityDlg dialog;
  dialog.OnInitDialog();
  dialog.OnLiveView();
  CLiveViewDlg* view = dialog.LiveViewWindow();
  auto* rate = view->findChild<QComboBox*>("rate");
  rate->setCurrentIndex(rate->findText(QStringLiteral("400 Hz")));
  if (!QTest::qWaitForWindowExposed(view)) state.SkipWithError("window not shown");
  EventTimer counter(view, view->findChild<QWidget*>("chart"));
  QCoreApplication::instance()->installEventFilter(&counter);
  QTest::qWait(static_cast<int>(live::kWindowSeconds * 1000));  // a full window to draw
  double cpu = 0, wall = 0, painting = 0, ticking = 0;
  int paints = 0;
  for (auto _ : state) {
    counter.paints = 0;
    counter.painting_s = 0;
    counter.ticking_s = 0;
    const double cpu_start = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(kRunMs);
    wall += static_cast<double>(clock.nsecsElapsed()) / 1e9;
    cpu += CpuSeconds() - cpu_start;
    paints += counter.paints;
    painting += counter.painting_s;
    ticking += counter.ticking_s;
  }
  QCoreApplication::instance()->removeEventFilter(&counter);
  const auto lost = static_cast<double>(view->Core().Lost());
  // The floor in the same run, on this thread: the window does not tick meanwhile.
  const double floor = kestrane::bench::FloorCpuShare(kRateHz, wall);
  state.counters["frames_per_s"] = paints / wall;
  state.counters["cpu_percent_of_one_core"] = 100 * cpu / wall;
  state.counters["drawing_cpu_percent"] = 100 * painting / wall;
  state.counters["floor_cpu_percent"] = 100 * floor;
  state.counters["ticks_cpu_percent"] = 100 * ticking / wall;
  state.counters["feed_x_floor"] = ticking / wall / floor;
  state.counters["samples_lost"] = lost;
}
// Argument: 1 for the busy wait.
BENCHMARK(BM_LiveViewRunning)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

void BM_Refresh(benchmark::State& state) {
  CKestrane_Gsensor_UtilityDlg dialog;
  dialog.OnInitDialog();
  for (auto _ : state) dialog.OnRefreshRegisters();
}
BENCHMARK(BM_Refresh)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StartupToShown(benchmark::State& state) {
  for (auto _ : state) {
    CKestrane_Gsensor_UtilityDlg dialog;
    dialog.OnInitDialog();
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) state.SkipWithError("window not shown");
  }
}
BENCHMARK(BM_StartupToShown)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetMessagePresenter([](QWidget*, const QString&, const QString& text) {
    qFatal("unexpected message: %s", qPrintable(text));
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
