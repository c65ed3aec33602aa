// SPDX-License-Identifier: MIT
// How late the library's sleep (platform::SleepUntilUs) wakes, for sleeps as
// long as those it takes inside transactions: a byte's 90 us less the
// lateness, and the 300-odd us up to the first byte of a read. On Linux from
// a thread at the default timer slack (50 us) and from one at 1 us: the
// sleep sets its own, so both should wake alike.
// Counters: median and 99th percentile of the lateness, and the CPU time
// each sleep costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/prctl.h>
#endif

namespace {

namespace platform = kestrane::platform;

// The process's CPU time (Windows' clock() counts wall time instead).
double CpuSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& time) {
    return static_cast<double>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
#else
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

void BM_SleepLateness(benchmark::State& state) {
  const auto sleep_us = static_cast<uint64_t>(state.range(0));
#ifndef _WIN32
  constexpr unsigned long kDefaultSlackNs = 50'000;
  const auto slack_ns = static_cast<unsigned long>(state.range(1));
  prctl(PR_SET_TIMERSLACK, slack_ns != 0 ? slack_ns : kDefaultSlackNs);
#endif
  std::vector<double> late_us;
  const double cpu_start = CpuSeconds();
  for (auto _ : state) {
    const uint64_t wake_us = platform::MonotonicUs() + sleep_us;
    if (!platform::SleepUntilUs(wake_us)) {
      state.SkipWithError("no sleep finer than a millisecond here");
      return;
    }
    late_us.push_back(static_cast<double>(platform::MonotonicUs()) - static_cast<double>(wake_us));
  }
  const double cpu_s = CpuSeconds() - cpu_start;
  std::sort(late_us.begin(), late_us.end());
  state.counters["median_late_us"] = late_us[late_us.size() / 2];
  state.counters["p99_late_us"] = late_us[late_us.size() * 99 / 100];
  state.counters["cpu_us_per_sleep"] = cpu_s * 1e6 / static_cast<double>(late_us.size());
}
// Arguments: microseconds to sleep; timer slack in ns (0: the system's default).
BENCHMARK(BM_SleepLateness)
    ->Args({50, 0})
    ->Args({300, 0})
    ->Args({50, 1000})
    ->Args({300, 1000})
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
