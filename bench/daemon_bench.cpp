// SPDX-License-Identifier: MIT
// What going through kestrane-gsensord costs: a register read through it
// beside the direct one (on the timing the environment sets), and eight
// clients capturing at 800 Hz on bus timing: the delay from a batch's drain
// to its receipt by each client, and the daemon's share of a core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "daemon_process.h"
#include "daemon_socket.h"

namespace {

namespace protocol = kestrane::daemon_protocol;
namespace socket_ = kestrane::daemon_socket;

double MonotonicS() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The process's user and system time so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void RegisterRead(benchmark::State& state, bool through_daemon) {
  std::optional<DaemonProcess> daemon;
  if (through_daemon) {
    daemon.emplace("rest");
    if (!daemon->Ready()) {
      state.SkipWithError(daemon->Log().c_str());
      return;
    }
    setenv("KESTRANE_DAEMON", daemon->SocketPath().c_str(), 1);
  } else {
    setenv("KESTRANE_DAEMON", "off", 1);
  }
  Library_Release();  // the next call chooses again
  uint8_t value = 0;
  if (G_Sensor_Read(kestrane::adxl345::kRegDevId, &value) != KESTRANE_OK) {
    state.SkipWithError("the first read failed");
    return;
  }
  for (auto _ : state) {
    G_Sensor_Read(kestrane::adxl345::kRegDevId, &value);
    benchmark::DoNotOptimize(value);
  }
  Library_Release();
}

void BM_RegisterReadDirect(benchmark::State& state) { RegisterRead(state, false); }
void BM_RegisterReadThroughDaemon(benchmark::State& state) { RegisterRead(state, true); }
BENCHMARK(BM_RegisterReadDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RegisterReadThroughDaemon)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One subscriber by hand: every batch's delay from its drain, and its samples.
struct Subscriber {
  std::vector<double> delays_s;
  uint64_t samples = 0;
  uint64_t lost = 0;
};

// Batches count once `measuring` is set, until `stop` is.
void Subscribe(const std::string& path, uint16_t latency_ms, const std::atomic<bool>& measuring,
               const std::atomic<bool>& stop, Subscriber* result) {
  protocol::Welcome welcome;
  std::string why;
  const int fd = socket_::Connect(path, "daemon_bench", &welcome, &why);
  if (fd < 0) return;
  protocol::Request request;
  request.op = protocol::Op::kCaptureStart;
  request.rate = kestrane::adxl345::kRate800Hz;
  request.range_g = 2;
  request.latency_ms = latency_ms;
  socket_::Send(fd, request, true);
  std::vector<unsigned char> buffer(protocol::kLargestMessage);
  while (!stop) {
    const ssize_t size = socket_::Receive(fd, buffer.data(), buffer.size(), 100);
    if (size <= 0) continue;
    const double received_s = MonotonicS();
    if (!measuring) continue;
    if (const auto batch = protocol::Decode<protocol::Batch>(buffer.data(), static_cast<size_t>(size))) {
      result->delays_s.push_back(received_s - batch->drained_monotonic_s);
      result->samples += batch->count;
      result->lost += batch->lost_before;
    }
  }
  close(fd);
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void BM_ClientsAt800Hz(benchmark::State& state) {
  setenv("KESTRANE_SIM_TIMING", "bus", 1);  // the bus's own pace, as on hardware
  DaemonProcess daemon("counter");
  if (!daemon.Ready()) {
    state.SkipWithError(daemon.Log().c_str());
    return;
  }
  const auto clients = static_cast<size_t>(state.range(0));
  const auto latency_ms = static_cast<uint16_t>(state.range(1));
  constexpr auto kRun = std::chrono::seconds(10);
  for (auto _ : state) {
    std::atomic<bool> measuring{false}, stop{false};
    std::vector<Subscriber> subscribers(clients);
    std::vector<std::thread> threads;
    for (auto& subscriber : subscribers) {
      threads.emplace_back(Subscribe, daemon.SocketPath(), latency_ms, std::cref(measuring), std::cref(stop),
                           &subscriber);
    }
    // Settled first: the capture starts with the first subscriber.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu_before = CpuSeconds(daemon.Pid());
    const double wall_before = MonotonicS();
    measuring = true;
    std::this_thread::sleep_for(kRun);
    const double cpu_share = (CpuSeconds(daemon.Pid()) - cpu_before) / (MonotonicS() - wall_before);
    stop = true;
    for (auto& thread : threads) thread.join();
    std::vector<double> delays;
    uint64_t least = UINT64_MAX, lost = 0;
    for (const auto& subscriber : subscribers) {
      delays.insert(delays.end(), subscriber.delays_s.begin(), subscriber.delays_s.end());
      least = std::min(least, subscriber.samples);
      lost += subscriber.lost;
    }
    state.counters["p50_ms"] = Percentile(delays, 0.5) * 1e3;
    state.counters["p99_ms"] = Percentile(delays, 0.99) * 1e3;
    state.counters["daemon_cpu_percent"] = cpu_share * 100;
    state.counters["fewest_samples"] = static_cast<double>(least);
    state.counters["lost"] = static_cast<double>(lost);
  }
}
// Clients, and the latency each asks for in ms.
BENCHMARK(BM_ClientsAt800Hz)
    ->ArgNames({"clients", "latency_ms"})
    ->Args({1, 10})
    ->Args({8, 10})
    ->Args({8, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
