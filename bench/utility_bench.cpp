// SPDX-License-Identifier: MIT
// The register inspector on the simulated sensor: one Refresh (31 rows, 30
// byte-data reads), and a start-up from constructing the dialog to its window
// shown (33 transactions). Run with KESTRANE_SIM_TIMING=bus and the offscreen
// platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include "main_dialog.h"
#include "message_box.h"

namespace {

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
