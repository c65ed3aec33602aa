// SPDX-License-Identifier: MIT
// `kestrane-gsensor watch --interval 0`: samples per second of the tool's own
// sampling loop through the real libraries, on each kind of simulated
// controller: ICH (one I2C block read per sample) and PIIX4 (three word-data
// reads). Run with KESTRANE_SIM_TIMING=bus; the counter "x_bus_limit" is the
// achieved rate as a fraction of the kind's bus limit.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

#include "Kestrane_Gsensor.h"
#include "commands.h"
#include "piix4_smbus.h"

namespace {

using namespace kestrane::tool;

constexpr auto kBitTimeNs = static_cast<double>(kestrane::piix4::kBitTimeNs);
constexpr int kAxesPerSample = 3;

constexpr int kDataBytes = 6;  // one block read a sample

double BusLimitSamplesPerSecond(bool block_read) {
  using namespace kestrane::piix4;
  const double bits = block_read ? static_cast<double>(BlockReadBits(kDataBytes))
                                 : kAxesPerSample * static_cast<double>(TransactionBits(
                                                        kestrane::piix4::kProtocolWordData, true, true));
  return 1e9 / (bits * kBitTimeNs);
}

// The driver reads KESTRANE_SIM_HOST when it is loaded: releasing the library
// unloads it, and the next call loads it again with the kind set here.
void UseController(const char* kind) {
  Library_Release();
  setenv("KESTRANE_SIM_HOST", kind, 1);
}

void BM_WatchIntervalZero(benchmark::State& state) {
  const bool block_read = state.range(1) != 0;
  UseController(block_read ? "ich" : "piix4");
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
      benchmark::Counter(samples / BusLimitSamplesPerSecond(block_read), benchmark::Counter::kIsRate);
  state.SetLabel(block_read ? "ich" : "piix4");
}
// Arguments: samples per run; 1 for the ICH kind, 0 for PIIX4.
BENCHMARK(BM_WatchIntervalZero)->Args({500, 1})->Args({500, 0})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
