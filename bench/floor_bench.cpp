// SPDX-License-Identifier: MIT
// Each program's capture against the floor, measured in the same run: the
// tool's capture at 400 and 800 Hz and a Python capture at 800 Hz into NumPy,
// on the bus-timed simulation, each beside the bare loop of the sleeps and
// wakes it needs (floor.h). Counters: the floor's and the program's CPU as a
// share of one core, their ratio (x_floor), and the samples it lost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "floor.h"

namespace {

constexpr double kSeconds = 10;

struct Run {
  double cpu_s = 0, wall_s = 0;  // from its first output to its end
  std::string out;
};

double NowS() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs `argv` on the simulation with its standard output on a pipe, as a
// user's pipeline would. Its CPU counts from its first output, once it has
// started and set the capture up, until it closes its output at the end.
Run RunProgram(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(out[1], STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(out[0]);
    setenv("KESTRANE_SIM_TIMING", "bus", 1);
    setenv("KESTRANE_SIM_DEVICE", "private", 1);
    setenv("KESTRANE_DAEMON", "off", 1);
    setenv("PYTHONPATH", KESTRANE_PYTHON_PATH, 1);
    setenv("LD_LIBRARY_PATH", KESTRANE_LIBRARY_DIR, 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  Run run;
  double cpu_start_s = 0, wall_start_s = 0, cpu_end_s = 0;
  char buffer[65536];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    if (run.out.empty()) {
      cpu_start_s = kestrane::bench::CpuSecondsOf(child);
      wall_start_s = NowS();
    }
    cpu_end_s = kestrane::bench::CpuSecondsOf(child);
    run.out.append(buffer, static_cast<size_t>(got));
  }
  run.wall_s = NowS() - wall_start_s;
  run.cpu_s = cpu_end_s - cpu_start_s;
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return run;
}

void Report(benchmark::State& state, double floor, double cpu_share, double lost) {
  state.counters["floor_cpu_percent"] = 100 * floor;
  state.counters["cpu_percent"] = 100 * cpu_share;
  state.counters["x_floor"] = cpu_share / floor;
  state.counters["lost"] = lost;
  state.counters["wakes_per_s"] = kestrane::bench::FloorWakesPerSecond(state.range(0));
}

void BM_ToolCapture(benchmark::State& state) {
  const auto rate = static_cast<double>(state.range(0));
  for (auto _ : state) {
    const double floor = kestrane::bench::FloorCpuShare(rate, kSeconds);
    const Run run = RunProgram({KESTRANE_TOOL_PATH, "--format", "csv", "capture", "--rate",
                                std::to_string(state.range(0)), "--seconds", std::to_string(kSeconds)});
    // The lost show as fewer rows: a header and one a sample.
    const double rows = static_cast<double>(std::count(run.out.begin(), run.out.end(), '\n')) - 1;
    Report(state, floor, run.cpu_s / run.wall_s, kSeconds * rate - rows);
  }
}
BENCHMARK(BM_ToolCapture)->Arg(400)->Arg(800)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The Python capture measures itself, from after its imports to the end of
// the capture, and prints nothing before.
constexpr const char* kPythonCapture = R"(
import resource, sys, time
import kestrane_gsensor
def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime
sensor = kestrane_gsensor.Gsensor()
cpu_start, wall_start = cpu(), time.monotonic()
capture = sensor.capture(float(sys.argv[1]), seconds=float(sys.argv[2]))
print((cpu() - cpu_start) / (time.monotonic() - wall_start), capture.lost)
)";

void BM_PythonCapture(benchmark::State& state) {
  const auto rate = static_cast<double>(state.range(0));
  for (auto _ : state) {
    const double floor = kestrane::bench::FloorCpuShare(rate, kSeconds);
    const Run run = RunProgram(
        {"/usr/bin/python3", "-c", kPythonCapture, std::to_string(state.range(0)), std::to_string(kSeconds)});
    double share = 0, lost = -1;
    if (std::sscanf(run.out.c_str(), "%lf %lf", &share, &lost) != 2) {
      state.SkipWithError(("the Python capture said: " + run.out).c_str());
      return;
    }
    Report(state, floor, share, lost);
  }
}
BENCHMARK(BM_PythonCapture)->Arg(800)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
