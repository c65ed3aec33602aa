// SPDX-License-Identifier: MIT
// `kestrane-gsensor watch --interval 0`: samples per second of the tool's own
// sampling loop through the real libraries, against the bus limit of three
// word-data reads per sample. Run with KESTRANE_SIM_TIMING=bus; the counter
// "x_bus_limit" is the achieved rate as a fraction of the limit.
#include <benchmark/benchmark.h>

#include <atomic>
#include <sstream>

#include "commands.h"
#include "host_controller.h"
#include "piix4_smbus.h"

namespace {

using namespace kestrane::tool;

constexpr double kBitTimeNs = 10'000;  // 100 kHz
constexpr int kAxesPerSample = 3;

double BusLimitSamplesPerSecond() {
  const double word_read_s =
      static_cast<double>(kestrane::driver::TransactionBits(kestrane::piix4::kProtocolWordData, true, true)) *
      kBitTimeNs / 1e9;
  return 1.0 / (kAxesPerSample * word_read_s);
}

void BM_WatchIntervalZero(benchmark::State& state) {
  const std::atomic<bool> stop{false};
  const WatchOptions options{.interval_ms = 0, .count = static_cast<uint64_t>(state.range(0))};
  std::ostringstream out, err;
  for (auto _ : state) {
    out.str("");
    RunWatch(out, err, Format::kCsv, options, stop);
  }
  const double samples = static_cast<double>(state.iterations() * state.range(0));
  state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["x_bus_limit"] =
      benchmark::Counter(samples / BusLimitSamplesPerSecond(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WatchIntervalZero)->Arg(500)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
