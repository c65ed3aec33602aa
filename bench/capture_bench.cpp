// SPDX-License-Identifier: MIT
// `kestrane-gsensor capture` on the bus-timed simulation with the counter
// motion, where every sample's X is one above the last: half a minute each at
// 100, 400 and 800 Hz with the library's sleeping wait and with the busy wait
// it replaced (KESTRANE_BUSY_WAIT=1); and a minute at 400 Hz with the process
// stopped (SIGSTOP) once a second for 50 or 60 ms (under the FIFO's 80 ms) or
// 100 or 120 ms (over it). Counters: samples lost as the tool reported them and as
// the data show them, samples repeated or out of order, the FIFO's highest fill, and the CPU the
// capture used, as a share of one core. KESTRANE_BENCH_WINDOWS_TOOL=PATH.exe
// runs the Windows build's tool under Wine instead (scripts/wine-run.sh).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";

struct Outcome {
  long samples = 0, lost_in_data = 0, repeated = 0, lost_reported = -1, fifo_most = -1;
  double cpu_s = 0;
};

// X of the counter motion after `x`, wrapping within 10 bits.
long After(long x, long steps) { return (x + steps + 512) % 1024 - 512; }

struct Run {
  const char* rate;
  int seconds;
  int stop_ms;
  bool busy_wait;
};

Outcome Capture(const Run& run) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    setenv("KESTRANE_SIM_TIMING", "bus", 1);
    setenv("KESTRANE_SIM_MOTION", "counter", 1);
    setenv("KESTRANE_SIM_DEVICE", "private", 1);
    setenv("KESTRANE_BUSY_WAIT", run.busy_wait ? "1" : "0", 1);
    const std::string seconds = std::to_string(run.seconds);
    // The Windows build's tool instead, under Wine, for the same figures there.
    if (const char* windows_tool = std::getenv("KESTRANE_BENCH_WINDOWS_TOOL")) {
      execl(kWine, kWine, windows_tool, "--format", "csv", "capture", "--rate", run.rate, "--seconds",
            seconds.c_str(), static_cast<char*>(nullptr));
    }
    execl(KESTRANE_TOOL_PATH, KESTRANE_TOOL_PATH, "--format", "csv", "capture", "--rate", run.rate,
          "--seconds", seconds.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  std::thread stopper;
  if (run.stop_ms > 0) {
    stopper = std::thread([child, run] {
      for (int second = 1; second < run.seconds; ++second) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 - run.stop_ms));
        kill(child, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(run.stop_ms));
        kill(child, SIGCONT);
      }
    });
  }
  Outcome outcome;
  FILE* rows = fdopen(out[0], "r");
  char line[256];
  long last_n = -1, last_x = 0;
  while (std::fgets(line, sizeof line, rows) != nullptr) {
    long n = 0, x = 0, y = 0, z = 0;
    double t = 0;
    if (std::sscanf(line, "%ld,%lf,%ld,%ld,%ld", &n, &t, &x, &y, &z) != 5) continue;  // header, gaps
    ++outcome.samples;
    if (last_n >= 0) {
      if (n <= last_n) ++outcome.repeated;
      // The data say how many came between: X counts every sample the sensor made.
      long between = 0;
      while (After(last_x, between + 1) != x && between < 1024) ++between;
      outcome.lost_in_data += between;
    }
    last_n = n;
    last_x = x;
  }
  std::fclose(rows);
  FILE* summary = fdopen(err[0], "r");
  while (std::fgets(line, sizeof line, summary) != nullptr) {
    const char* lost = std::strstr(line, " lost;");
    if (lost == nullptr) continue;
    const char* start = lost;
    while (start > line && start[-1] != ' ') --start;
    outcome.lost_reported = std::strtol(start, nullptr, 10);
    if (const char* fifo = std::strstr(line, "FIFO at most ")) {
      outcome.fifo_most = std::strtol(fifo + std::strlen("FIFO at most "), nullptr, 10);
    }
  }
  std::fclose(summary);
  if (stopper.joinable()) stopper.join();
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  outcome.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return outcome;
}

void BM_Capture(benchmark::State& state, Run run) {
  Outcome outcome;
  for (auto _ : state) outcome = Capture(run);
  state.counters["samples"] = static_cast<double>(outcome.samples);
  state.counters["lost_reported"] = static_cast<double>(outcome.lost_reported);
  state.counters["lost_in_data"] = static_cast<double>(outcome.lost_in_data);
  state.counters["repeated"] = static_cast<double>(outcome.repeated);
  state.counters["fifo_most"] = static_cast<double>(outcome.fifo_most);
  state.counters["cpu_percent_of_one_core"] = 100 * outcome.cpu_s / run.seconds;
}

constexpr int kWaitSeconds = 30;
constexpr int kStopSeconds = 60;

BENCHMARK_CAPTURE(BM_Capture, 100Hz, Run{"100", kWaitSeconds, 0, false})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, 100Hz_busy_wait, Run{"100", kWaitSeconds, 0, true})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, 400Hz, Run{"400", kWaitSeconds, 0, false})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, 400Hz_busy_wait, Run{"400", kWaitSeconds, 0, true})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, 800Hz, Run{"800", kWaitSeconds, 0, false})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, 800Hz_busy_wait, Run{"800", kWaitSeconds, 0, true})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, 400Hz_stopped_50ms_a_second, Run{"400", kStopSeconds, 50, false})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, 400Hz_stopped_60ms_a_second, Run{"400", kStopSeconds, 60, false})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, 400Hz_stopped_100ms_a_second, Run{"400", kStopSeconds, 100, false})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, 400Hz_stopped_120ms_a_second, Run{"400", kStopSeconds, 120, false})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
