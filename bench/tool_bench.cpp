// SPDX-License-Identifier: MIT
// `kestrane-gsensor watch --interval 0`: samples per second of the tool's own
// sampling loop through the real libraries, on each kind of simulated
// controller: ICH (one I2C block read per sample) and PIIX4 (three word-data
// reads), with the library's sleeping wait and with the busy wait it replaced.
// Run with KESTRANE_SIM_TIMING=bus; the counter "x_bus_limit" is the achieved
// rate as a fraction of the kind's bus limit, "cpu_us_per_sample" the CPU
// time the process spent per sample.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>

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

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The driver reads KESTRANE_SIM_HOST when it is loaded, the library
// KESTRANE_BUSY_WAIT when it binds: releasing the library unloads both, and
// the next call loads them again with the settings made here.
void UseController(const char* kind, bool busy_wait) {
  Library_Release();
  setenv("KESTRANE_SIM_HOST", kind, 1);
  setenv("KESTRANE_BUSY_WAIT", busy_wait ? "1" : "0", 1);
}

void BM_WatchIntervalZero(benchmark::State& state) {
  const bool block_read = state.range(1) != 0;
  const bool busy_wait = state.range(2) != 0;
  UseController(block_read ? "ich" : "piix4", busy_wait);
  const std::atomic<bool> stop{false};
  const WatchOptions options{.interval_ms = 0, .count = static_cast<uint64_t>(state.range(0))};
  std::ostringstream out, err;
  const double cpu_start = CpuSeconds();
  for (auto _ : state) {
    out.str("");
    RunWatch(out, err, Format::kCsv, options, stop);
  }
  const double samples = static_cast<double>(state.iterations() * state.range(0));
  state.counters["cpu_us_per_sample"] = (CpuSeconds() - cpu_start) * 1e6 / samples;
  state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["x_bus_limit"] =
      benchmark::Counter(samples / BusLimitSamplesPerSecond(block_read), benchmark::Counter::kIsRate);
  state.SetLabel(std::string(block_read ? "ich" : "piix4") + (busy_wait ? ", busy wait" : ""));
}
// Arguments: samples per run; 1 for the ICH kind, 0 for PIIX4; 1 for the busy wait.
BENCHMARK(BM_WatchIntervalZero)
    ->Args({500, 1, 0})
    ->Args({500, 1, 1})
    ->Args({500, 0, 0})
    ->Args({500, 0, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
