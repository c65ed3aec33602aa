// SPDX-License-Identifier: MIT
// What going through kestrane-gsensord costs: a register read through it
// beside the direct one (on the timing the environment sets), and eight
// clients capturing at 800 Hz on bus timing: the delay from a batch's drain
// to its receipt by each client, and the daemon's share of a core; and the
// exporter scraped beside them.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "child_process.h"
#include "daemon_process.h"
#include "daemon_socket.h"
#include "floor.h"
#include "piix4_smbus.h"

#ifdef KESTRANE_MODBUS_PATH
#include <modbus/modbus.h>

#include "modbus_map.h"
#endif

namespace {

namespace protocol = kestrane::daemon_protocol;
namespace socket_ = kestrane::daemon_socket;

double MonotonicS() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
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
  std::string why;  // it could not subscribe
};

// Batches count once `measuring` is set, until `stop` is.
void Subscribe(const std::string& path, uint16_t latency_ms, const std::atomic<bool>& measuring,
               const std::atomic<bool>& stop, Subscriber* result, uint8_t range_g, bool full_resolution) {
  protocol::Welcome welcome;
  const int fd = socket_::Connect(path, "daemon_bench", &welcome, &result->why);
  if (fd < 0) return;
  protocol::Request request;
  request.op = protocol::Op::kCaptureStart;
  request.rate = kestrane::adxl345::kRate800Hz;
  request.range_g = range_g;
  request.full_resolution = full_resolution ? 1 : 0;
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

// Subscribers capturing at 800 Hz, each on a thread of its own, from the
// constructor until Stop; their batches count from Measure on.
class Crowd {
 public:
  Crowd(const std::string& path, size_t count, uint16_t latency_ms, uint8_t range_g, bool full_resolution)
      : subscribers_(count) {
    for (auto& subscriber : subscribers_) {
      threads_.emplace_back(Subscribe, path, latency_ms, std::cref(measuring_), std::cref(stop_), &subscriber,
                            range_g, full_resolution);
    }
  }
  ~Crowd() { Stop(); }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  void Measure() { measuring_ = true; }
  void Stop() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  // After Stop.
  const std::vector<Subscriber>& Subscribers() const { return subscribers_; }
  uint64_t Lost() const {
    uint64_t lost = 0;
    for (const auto& subscriber : subscribers_) lost += subscriber.lost;
    return lost;
  }
  // Why the first that could not subscribe could not; "" when every one did.
  std::string Why() const {
    for (const auto& subscriber : subscribers_) {
      if (!subscriber.why.empty()) return "a client could not subscribe: " + subscriber.why;
    }
    return {};
  }

 private:
  std::atomic<bool> measuring_{false}, stop_{false};
  std::vector<Subscriber> subscribers_;
  std::vector<std::thread> threads_;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

constexpr int kRunSeconds = 10;
// Masters poll for this long, as plants are measured.
constexpr int kModbusRunSeconds = 60;

void BM_ClientsAt800Hz(benchmark::State& state) {
  setenv("KESTRANE_SIM_TIMING", "bus", 1);  // the bus's own pace, as on hardware
  DaemonProcess daemon("counter");
  if (!daemon.Ready()) {
    state.SkipWithError(daemon.Log().c_str());
    return;
  }
  const auto clients = static_cast<size_t>(state.range(0));
  const auto latency_ms = static_cast<uint16_t>(state.range(1));
  constexpr auto kRun = std::chrono::seconds(kRunSeconds);
  for (auto _ : state) {
    Crowd crowd(daemon.SocketPath(), clients, latency_ms, 2, false);
    // Settled first: the capture starts with the first subscriber.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu_before = kestrane::bench::CpuSecondsOf(daemon.Pid());
    const double wall_before = MonotonicS();
    crowd.Measure();
    std::this_thread::sleep_for(kRun);
    const double cpu_share =
        (kestrane::bench::CpuSecondsOf(daemon.Pid()) - cpu_before) / (MonotonicS() - wall_before);
    crowd.Stop();
    const double floor = kestrane::bench::FloorCpuShare(800, kRunSeconds);
    if (const std::string why = crowd.Why(); !why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    std::vector<double> delays;
    uint64_t least = UINT64_MAX;
    for (const auto& subscriber : crowd.Subscribers()) {
      delays.insert(delays.end(), subscriber.delays_s.begin(), subscriber.delays_s.end());
      least = std::min(least, subscriber.samples);
    }
    state.counters["p50_ms"] = Percentile(delays, 0.5) * 1e3;
    state.counters["p99_ms"] = Percentile(delays, 0.99) * 1e3;
    state.counters["daemon_cpu_percent"] = cpu_share * 100;
    state.counters["floor_cpu_percent"] = floor * 100;
    state.counters["x_floor"] = cpu_share / floor;
    state.counters["batches_per_s"] =
        static_cast<double>(delays.size()) / static_cast<double>(clients) / static_cast<double>(kRun.count());
    state.counters["fewest_samples"] = static_cast<double>(least);
    state.counters["lost"] = static_cast<double>(crowd.Lost());
  }
}
// Clients, and the latency each asks for in ms.
BENCHMARK(BM_ClientsAt800Hz)
    ->ArgNames({"clients", "latency_ms"})
    ->Args({1, 10})
    ->Args({8, 10})
    ->Args({32, 10})
    ->Args({128, 10})
    ->Args({8, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The reference for a client's cost: a plain writer that sends each of
// `readers` (threads on SOCK_SEQPACKET socket pairs) a message of a batch's
// size at the rate the daemon sends its batches, and nothing else. Its
// thread's CPU as a share of one core.
void BM_PlainWriter(benchmark::State& state) {
  const auto readers = static_cast<size_t>(state.range(0));
  constexpr double kBatchesPerSecond = 100;  // as the daemon sends them at 800 Hz, 10 ms asked
  constexpr size_t kSamplesPerBatch = 8;
  const std::vector<unsigned char> message(sizeof(protocol::Batch) +
                                           kSamplesPerBatch * protocol::kSampleBytes);
  for (auto _ : state) {
    std::vector<int> ends;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < readers; ++i) {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
      ends.push_back(pair[0]);
      threads.emplace_back([fd = pair[1]] {
        unsigned char buffer[protocol::kLargestMessage];
        while (recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        close(fd);
      });
    }
    timespec cpu_start{}, cpu_end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_start);
    const double start_s = MonotonicS();
    const auto period = std::chrono::duration<double>(1 / kBatchesPerSecond);
    auto next = std::chrono::steady_clock::now();
    while (MonotonicS() - start_s < kRunSeconds) {
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(next);
      for (const int fd : ends) send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_end);
    const double cpu_s = static_cast<double>(cpu_end.tv_sec - cpu_start.tv_sec) +
                         static_cast<double>(cpu_end.tv_nsec - cpu_start.tv_nsec) * 1e-9;
    const double wall_s = MonotonicS() - start_s;
    for (const int fd : ends) close(fd);
    for (auto& thread : threads) thread.join();
    state.counters["writer_cpu_percent"] = 100 * cpu_s / wall_s;
  }
}
BENCHMARK(BM_PlainWriter)
    ->ArgName("readers")
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A register read through the daemon, one every 2 to 8 ms for 10 s (at no
// fixed phase to the drains), beside
// `captures` clients capturing at 800 Hz (their drains on the bus meanwhile):
// each read's time, and the bus time of the drain's longest transaction, the
// six-byte block read a read may have to wait out.
void BM_ReadWhileCapturing(benchmark::State& state) {
  setenv("KESTRANE_SIM_TIMING", "bus", 1);
  DaemonProcess daemon("counter");
  if (!daemon.Ready()) {
    state.SkipWithError(daemon.Log().c_str());
    return;
  }
  setenv("KESTRANE_DAEMON", daemon.SocketPath().c_str(), 1);
  Library_Release();
  const auto captures = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    Crowd crowd(daemon.SocketPath(), captures, 10, 2, false);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    crowd.Measure();
    std::vector<double> reads_s;
    uint64_t failed = 0;
    std::mt19937 random(1);
    std::uniform_int_distribution<int> pause_us(2000, 8000);
    const double start_s = MonotonicS();
    while (MonotonicS() - start_s < kRunSeconds) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
      uint8_t value = 0;
      const double before_s = MonotonicS();
      failed += G_Sensor_Read(kestrane::adxl345::kRegDevId, &value) == KESTRANE_OK ? 0 : 1;
      reads_s.push_back(MonotonicS() - before_s);
    }
    crowd.Stop();
    if (const std::string why = crowd.Why(); !why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    constexpr int kDataBytes = 6;
    state.counters["p50_us"] = Percentile(reads_s, 0.5) * 1e6;
    state.counters["p99_us"] = Percentile(reads_s, 0.99) * 1e6;
    state.counters["block_read_us"] = static_cast<double>(kestrane::piix4::BlockReadBits(kDataBytes)) *
                                      static_cast<double>(kestrane::piix4::kBitTimeNs) / 1e3;
    state.counters["reads"] = static_cast<double>(reads_s.size());
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["lost"] = static_cast<double>(crowd.Lost());
  }
  Library_Release();
}
BENCHMARK(BM_ReadWhileCapturing)
    ->ArgName("captures")
    ->Arg(0)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

#ifdef KESTRANE_EXPORTER_PATH
// One scrape as Prometheus makes it on loopback, on a connection of its own
// (the endpoint closes each after its answer): true when it came whole.
bool Scrape(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  static constexpr char kRequest[] = "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n";
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == sizeof kRequest - 1) {
    char buffer[16384];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  const size_t head_end = answer.find("\r\n\r\n");
  const size_t length = answer.find("Content-Length: ");
  return answer.compare(0, 15, "HTTP/1.1 200 OK") == 0 && head_end != std::string::npos &&
         length < head_end && answer.size() == head_end + 4 + std::stoul(answer.substr(length + 16));
}

void StopFleetProgram(pid_t program) {
  kill(program, SIGTERM);
  int status = 0;
  WaitChild(program, std::chrono::seconds(20), &status);
}

// A fleet program beside `daemon`, and the port its log names after `said`
// (-1 when it names none within 5 s, the program then stopped).
std::pair<pid_t, int> StartFleetProgram(const DaemonProcess& daemon, std::vector<std::string> argv,
                                        const std::string& said) {
  const std::string log = daemon.Folder() + "/fleet.log";
  ChildSpec spec;
  spec.argv = std::move(argv);
  spec.stderr_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  spec.dies_with_test = true;
  const pid_t program = SpawnChild(spec);
  close(spec.stderr_fd);
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const size_t at = text.find(said); at != std::string::npos)
      return {program, std::stoi(text.substr(at + said.size()))};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopFleetProgram(program);
  return {program, -1};
}

// The exporter, a process of its own beside the daemon, scraped one scrape
// after another as fast as it answers while eight clients capture at 800 Hz: each scrape's time,
// the scrapes a second, and the samples the clients lost (none, for the
// daemon's bus work waits for no scrape).
void BM_ExporterScrapes(benchmark::State& state) {
  setenv("KESTRANE_SIM_TIMING", "bus", 1);
  DaemonProcess daemon("counter");
  if (!daemon.Ready()) {
    state.SkipWithError(daemon.Log().c_str());
    return;
  }
  const auto [exporter, port] =
      StartFleetProgram(daemon,
                        {KESTRANE_EXPORTER_PATH, "--daemon", daemon.SocketPath(), "--metrics", "0",
                         "--metrics-rate", "800", "--metrics-range", "16"},
                        "http://127.0.0.1:");
  if (port < 0) {
    state.SkipWithError("the exporter did not serve");
    return;
  }
  constexpr size_t kClients = 8;
  for (auto _ : state) {
    Crowd crowd(daemon.SocketPath(), kClients, 10, 16, true);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    crowd.Measure();
    std::vector<double> took_s;
    bool whole = true;
    const double start_s = MonotonicS();
    while (whole && MonotonicS() - start_s < kRunSeconds) {
      const double before_s = MonotonicS();
      whole = Scrape(port);
      took_s.push_back(MonotonicS() - before_s);
    }
    const double wall_s = MonotonicS() - start_s;
    crowd.Stop();
    if (!whole) state.SkipWithError("a scrape did not come back whole");
    state.counters["p50_ms"] = Percentile(took_s, 0.5) * 1e3;
    state.counters["p99_ms"] = Percentile(took_s, 0.99) * 1e3;
    state.counters["scrapes_per_s"] = static_cast<double>(took_s.size()) / wall_s;
    state.counters["lost"] = static_cast<double>(crowd.Lost());
  }
  StopFleetProgram(exporter);
}
BENCHMARK(BM_ExporterScrapes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
#endif

#ifdef KESTRANE_MODBUS_PATH
// Sixteen masters, each on a connection of its own, reading all the floats
// ten times a second for a minute, as a SCADA polls a plant's transmitters:
// each read's time, and the reads that failed (none).
void BM_ModbusMasters(benchmark::State& state) {
  setenv("KESTRANE_SIM_TIMING", "bus", 1);
  DaemonProcess daemon("sine:37:0.1");
  if (!daemon.Ready()) {
    state.SkipWithError(daemon.Log().c_str());
    return;
  }
  constexpr int kMasters = 16;
  const auto [server, port] =
      StartFleetProgram(daemon, {KESTRANE_MODBUS_PATH, "--daemon", daemon.SocketPath(), "--modbus", "0"},
                        "Modbus TCP at 127.0.0.1:");
  if (port < 0) {
    state.SkipWithError("the Modbus server did not serve");
    return;
  }
  constexpr auto kPoll = std::chrono::milliseconds(100);
  // Every float of the map.
  const int registers = 2 * static_cast<int>(kestrane::fleet::modbus_map::Figures().size());
  for (auto _ : state) {
    std::vector<std::vector<double>> took_s(kMasters);
    std::atomic<int> errors{0};
    std::vector<std::thread> masters;
    for (int m = 0; m < kMasters; ++m) {
      masters.emplace_back([&, m] {
        modbus_t* master = modbus_new_tcp("127.0.0.1", port);
        if (master == nullptr || modbus_connect(master) != 0) {
          ++errors;
          if (master != nullptr) modbus_free(master);
          return;
        }
        std::vector<uint16_t> read(static_cast<size_t>(registers));
        const double start_s = MonotonicS();
        // Spread over the poll period, as masters started apart would be.
        auto next = std::chrono::steady_clock::now() + kPoll * m / kMasters;
        while (MonotonicS() - start_s < kModbusRunSeconds) {
          std::this_thread::sleep_until(next);
          next += kPoll;
          const double before_s = MonotonicS();
          if (modbus_read_input_registers(master, kestrane::fleet::modbus_map::kFloatBase, registers,
                                          read.data()) != registers)
            ++errors;
          took_s[m].push_back(MonotonicS() - before_s);
        }
        modbus_close(master);
        modbus_free(master);
      });
    }
    for (auto& master : masters) master.join();
    std::vector<double> all;
    for (const auto& times : took_s) all.insert(all.end(), times.begin(), times.end());
    state.counters["p50_ms"] = Percentile(all, 0.5) * 1e3;
    state.counters["p99_ms"] = Percentile(all, 0.99) * 1e3;
    state.counters["reads"] = static_cast<double>(all.size());
    state.counters["errors"] = errors.load();
  }
  StopFleetProgram(server);
}
BENCHMARK(BM_ModbusMasters)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
#endif
