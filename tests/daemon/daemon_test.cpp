// SPDX-License-Identifier: MIT
// kestrane-gsensord on a private simulated sensor, with the programs of ours
// as its clients side by side, and hand-made clients where a client must
// misbehave. The counter motion makes every sample tell its index, so a
// sample lost, repeated or out of order shows in the data.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "adxl345_model.h"
#include "child_process.h"
#include "clock.h"
#include "daemon_process.h"
#include "daemon_protocol.h"
#include "daemon_socket.h"
#include "device_store.h"
#include "run_tool.h"

namespace protocol = kestrane::daemon_protocol;
namespace socket_ = kestrane::daemon_socket;
using namespace kestrane::adxl345;

namespace {

// The daemon, ready for clients.
class Daemon : public DaemonProcess {
 public:
  explicit Daemon(const std::string& motion = "counter", const std::string& device = "private",
                  Socket socket = Socket::kGiven, const std::vector<std::string>& options = {})
      : DaemonProcess(motion, device, socket, options) {
    EXPECT_TRUE(Ready()) << "the daemon did not answer: " << Log();
  }
};

// A client speaking the protocol by hand.
class RawClient {
 public:
  explicit RawClient(const Daemon& daemon, const char* name = "raw") {
    protocol::Welcome welcome;
    std::string why;
    fd_ = socket_::Connect(daemon.SocketPath(), name, &welcome, &why);
    EXPECT_GE(fd_, 0) << why;
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // One request; its reply (batches meanwhile are kept).
  protocol::Reply Ask(protocol::Request request) {
    EXPECT_TRUE(socket_::Send(fd_, request, true));
    for (;;) {
      std::vector<unsigned char> message = Receive(5000);
      if (message.empty()) return {};
      if (auto reply = protocol::Decode<protocol::Reply>(message.data(), message.size())) return *reply;
      kept_.push_back(std::move(message));
    }
  }
  protocol::Reply Read(uint8_t reg) {
    protocol::Request request;
    request.op = protocol::Op::kRead;
    request.reg = reg;
    return Ask(request);
  }
  protocol::Reply Write(uint8_t reg, uint8_t value) {
    protocol::Request request;
    request.op = protocol::Op::kWrite;
    request.reg = reg;
    request.value = value;
    return Ask(request);
  }
  protocol::Reply Subscribe(uint8_t rate) {
    protocol::Request request;
    request.op = protocol::Op::kCaptureStart;
    request.rate = rate;
    request.range_g = 2;
    request.latency_ms = 10;
    return Ask(request);
  }
  // The next message, kept or arriving within `timeout_ms`; empty when none.
  std::vector<unsigned char> Next(int timeout_ms) {
    if (!kept_.empty()) {
      std::vector<unsigned char> message = std::move(kept_.front());
      kept_.erase(kept_.begin());
      return message;
    }
    return Receive(timeout_ms);
  }
  void SendBytes(const std::string& bytes) { socket_::Send(fd_, bytes.data(), bytes.size(), true); }
  // `count` register reads sent at once, then their replies read, as a busy program asks.
  void Flood(int count) {
    protocol::Request request;
    request.op = protocol::Op::kRead;
    request.reg = kRegDevId;
    for (int i = 0; i < count; ++i) socket_::Send(fd_, request, true);
    for (int i = 0; i < count; ++i) Next(5000);
  }

 private:
  std::vector<unsigned char> Receive(int timeout_ms) {
    std::vector<unsigned char> buffer(protocol::kLargestMessage);
    const ssize_t size = socket_::Receive(fd_, buffer.data(), buffer.size(), timeout_ms);
    buffer.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return buffer;
  }

  int fd_ = -1;
  std::vector<std::vector<unsigned char>> kept_;  // pushed while a reply was awaited
};

// The counter motion's X `step` samples after one whose X was `x` (10 bits, +-2 g).
int CounterAfter(int x, uint64_t step) { return static_cast<int>((x + 512 + step) % 1024) - 512; }

struct CsvCapture {
  std::vector<uint64_t> n;
  std::vector<int> x;
  std::vector<std::string> gaps;  // the "# gap:" lines
};

CsvCapture ParseCapture(const std::string& out) {
  CsvCapture capture;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("# gap:", 0) == 0) {
      capture.gaps.push_back(line);
      continue;
    }
    std::istringstream fields(line);
    uint64_t n = 0;
    double t = 0;
    int x = 0;
    if (fields >> n >> t >> x) {
      capture.n.push_back(n);
      capture.x.push_back(x);
    }
  }
  return capture;
}

#ifdef __SANITIZE_ADDRESS__
// Sanitized, the daemon runs several times slower, and on a loaded machine
// may not drain the FIFO in time: a loss is then the sensor's, and must be
// told. Its count is reckoned from the time it took, so it may be one off.
constexpr bool kSensorMayLose = true;
#else
constexpr bool kSensorMayLose = false;
#endif

// Every sample of a capture that joined the daemon's at any point: indices
// 0.. in order, and X one count above the one before (the counter's step),
// but across the gaps the capture tells, give or take the one sample a
// reckoned loss may miss.
void ExpectEverySample(const CsvCapture& capture, size_t count, bool sensor_may_lose = kSensorMayLose) {
  ASSERT_EQ(capture.n.size(), count);
  for (size_t i = 1; i < capture.n.size(); ++i) {
    const uint64_t step = capture.n[i] - capture.n[i - 1];
    ASSERT_GE(step, 1u) << i;
    const bool reckoned_one_off =
        sensor_may_lose && (capture.x[i] == CounterAfter(capture.x[i - 1], step + 1) ||
                            (step > 1 && capture.x[i] == CounterAfter(capture.x[i - 1], step - 1)));
    if (reckoned_one_off) continue;
    ASSERT_EQ(capture.x[i], CounterAfter(capture.x[i - 1], step))
        << "sample " << i << " (n " << capture.n[i] << ")";
  }
}

// A capture through the daemon of `count` samples: complete, or (where the
// sensor may lose) failed with its loss told where it fell; every sample
// present is the one its index says.
void ExpectComplete(const ToolRun& run, size_t count, bool sensor_may_lose = kSensorMayLose) {
  const CsvCapture capture = ParseCapture(run.out);
  uint64_t lost = 0;
  for (const std::string& gap : capture.gaps)
    lost += std::strtoull(gap.c_str() + std::strlen("# gap: "), nullptr, 10);
  if (run.exit_code == 1 && sensor_may_lose && lost > 0) {
    EXPECT_NE(run.err.find("; " + std::to_string(lost) + " lost;"), std::string::npos) << run.err;
  } else {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(capture.gaps.empty());
  }
  ExpectEverySample(capture, count - lost, sensor_may_lose);
}

}  // namespace

// Eight programs capture at 800 Hz at once: each gets every sample, in
// order, none repeated. At 800 Hz the bus is 80 % busy, so a 2-core machine
// that stalls the daemon 40 ms overruns the FIFO: that loss is the sensor's,
// and each client is told it exactly where it fell in its own numbering (they
// join at different samples, so the same loss has other indices in each);
// no client is dropped.
TEST(DaemonServes, EightCapturesAt800HzEachGetEverySample) {
  const Daemon daemon;
  std::vector<std::future<ToolRun>> runs;
  for (int i = 0; i < 8; ++i) {
    runs.push_back(std::async(std::launch::async, [&] {
      return RunTool({"capture", "--rate", "800", "--count", "2400"}, daemon.ClientEnvironment());
    }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectComplete(runs[i].get(), 2400, true);
  }
  EXPECT_EQ(daemon.Log().find("dropped"), std::string::npos) << daemon.Log();
}

// The daemon run to its end, with `args` (it is expected to refuse to start).
ProgramEnd RunDaemonToItsEnd(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRANE_DAEMON_PATH);
  return RunToItsEnd(args);
}

// Each write of `cases` by `other`: refused as busy naming `holder`, and the register left as it was; or
// done.
struct WriteCase {
  uint8_t reg, value;
  int result;
};
void ExpectWrites(RawClient& other, const std::vector<WriteCase>& cases, const std::string& holder) {
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.reg) + " <- " + std::to_string(c.value));
    const uint8_t before = other.Read(c.reg).value;
    const protocol::Reply reply = other.Write(c.reg, c.value);
    EXPECT_EQ(reply.result, c.result);
    if (c.result == KESTRANE_BUSY) {
      EXPECT_EQ(std::string(reply.holder), holder + " (pid " + std::to_string(getpid()) + ")");
      EXPECT_EQ(other.Read(c.reg).value, before);
    }
  }
}

// A connection to the daemon that never says hello, as a careless or hostile
// program of the same user opens them.
int Silent(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  return fd;
}

// Its CPU time so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 0; i < 13 && in >> field; ++i) {
  }
  unsigned long user = 0, system = 0;
  in >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Lowers the daemon's limit on descriptors to `most`.
void LimitDescriptors(pid_t pid, size_t most) {
  rlimit limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0) << std::strerror(errno);
  limit.rlim_cur = most;
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);
}

// Lowers its limit on descriptors so that `free` more may open: a new one
// takes the lowest number free, and the limit bounds that number (those open
// above it stay open).
void LeaveDescriptors(pid_t pid, size_t free) {
  std::vector<size_t> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.push_back(std::stoul(entry.path().filename().string()));
  size_t limit = 0;
  for (size_t left = free; left > 0; ++limit) {
    if (std::find(open.begin(), open.end(), limit) == open.end()) --left;
  }
  LimitDescriptors(pid, limit);
}

// Past the descriptor limit a client is told so, every time: the descriptor
// kept in reserve for that was once lost at the first, after which the next
// connection waited in the listening socket and the loop spun on it.
TEST(DaemonServes, EachConnectionPastTheDescriptorLimitIsToldAndNothingSpins) {
  const Daemon daemon("rest");
  // The connection that found it ready is closed first, its descriptor free.
  for (int i = 0; i < 50 && daemon.Log().find("): left") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  constexpr size_t kFree = 2;
  LeaveDescriptors(daemon.Pid(), kFree);
  std::vector<int> served;
  std::vector<std::string> refusals;
  for (size_t i = 0; i < kFree + 3 && refusals.size() < 3; ++i) {
    protocol::Welcome welcome;
    std::string why;
    const int fd = socket_::Connect(daemon.SocketPath(), "near the limit", &welcome, &why);
    if (fd >= 0) {
      ASSERT_TRUE(refusals.empty()) << "served again after a refusal";
      served.push_back(fd);
    } else {
      refusals.push_back(why);
    }
  }
  const double cpu_before = CpuSeconds(daemon.Pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(CpuSeconds(daemon.Pid()) - cpu_before, 0.3) << "the daemon spun";
  EXPECT_EQ(served.size(), kFree);
  ASSERT_EQ(refusals.size(), 3u);
  for (const std::string& why : refusals)
    EXPECT_NE(why.find("has run out of descriptors: try again later"), std::string::npos) << why;
  for (const int fd : served) close(fd);
}

// A wait for clients that fails ends the daemon with a line and exit 1, not
// as if it had been told to stop (ppoll refuses more descriptors than the limit).
TEST(DaemonServes, AFailedWaitForClientsEndsTheDaemonWithExit1) {
  Daemon daemon("rest");
  const RawClient first(daemon), second(daemon);
  LimitDescriptors(daemon.Pid(), 2);
  const int wake = Silent(daemon.SocketPath());  // to wait again, with more descriptors than it may
  int status = 0;
  ASSERT_TRUE(WaitChild(daemon.Pid(), std::chrono::seconds(10), &status)) << daemon.Log();
  daemon.Forget();
  EXPECT_EQ(ExitCode(status), 1) << daemon.Log();
  EXPECT_NE(daemon.Log().find("kestrane-gsensord: cannot wait for clients: Invalid argument"),
            std::string::npos)
      << daemon.Log();
  close(wake);
}

// Connections that never say hello are bounded and dropped after their
// deadline: they once piled up to the descriptor limit, after which the loop
// spun and every new program waited in connect() for ever.
TEST(DaemonServes, SilentConnectionsAreBoundedAndDroppedAfterTheirDeadline) {
  const Daemon daemon("rest");
  std::vector<int> silent;
  for (int i = 0; i < 140; ++i) silent.push_back(Silent(daemon.SocketPath()));
  const double cpu_before = CpuSeconds(daemon.Pid());
  const ToolRun refused = RunTool({"get", "DEVID"}, daemon.ClientEnvironment());
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_NE(refused.err.find("kestrane-gsensord serves 128 connections of one user at most"),
            std::string::npos)
      << refused.err;
  // Past the hello deadline the silent ones are gone, and the daemon did not spin meanwhile.
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    served = daemon.Log().find("said no hello within 2 s") != std::string::npos;
  }
  EXPECT_TRUE(served) << daemon.Log();
  const ToolRun get = RunTool({"get", "DEVID"}, daemon.ClientEnvironment());
  EXPECT_EQ(get.exit_code, 0) << get.err;
  EXPECT_LT(CpuSeconds(daemon.Pid()) - cpu_before, 1.0);
  for (const int fd : silent) close(fd);
}

// A daemon stopped (Ctrl-Z) is not taken for dead: a second one leaves its
// socket alone and refuses to start, and a program does not go direct beside
// it but waits, within a bound, and says why.
TEST(DaemonServes, AStoppedDaemonKeepsItsSocketAndNobodyGoesDirect) {
  Daemon daemon("rest");
  kill(daemon.Pid(), SIGSTOP);
  const ProgramEnd second = RunDaemonToItsEnd({"--socket", daemon.SocketPath()});
  EXPECT_EQ(second.exit_code, 1) << second.said;
  EXPECT_NE(second.said.find("another kestrane-gsensord holds " + daemon.SocketPath()), std::string::npos)
      << second.said;
  EXPECT_TRUE(std::filesystem::exists(daemon.SocketPath()));
  const ToolRun waited = RunTool({"get", "DEVID"}, daemon.ClientEnvironment());
  EXPECT_EQ(waited.exit_code, 1) << waited.out;
  EXPECT_NE(waited.err.find("did not answer within 5 s (stopped, or busy)"), std::string::npos) << waited.err;
  kill(daemon.Pid(), SIGCONT);
  const ToolRun get = RunTool({"get", "DEVID"}, daemon.ClientEnvironment());
  EXPECT_EQ(get.exit_code, 0) << get.err;
  EXPECT_EQ(get.out, "0xE5\n");
}

namespace {

// A capture at 800 Hz through `daemon`, which is then killed outright (kill -9).
void KillMidCapture(Daemon& daemon) {
  RawClient capturing(daemon, "logger");
  ASSERT_EQ(capturing.Subscribe(kRate800Hz).result, KESTRANE_OK);
  kill(daemon.Pid(), SIGKILL);
  int status = 0;
  ASSERT_TRUE(WaitChild(daemon.Pid(), std::chrono::seconds(10), &status));
  daemon.Forget();
}

}  // namespace

// Killed outright mid-capture, a daemon leaves the capture's registers where
// the next daemon at its place finds them: it puts them back before it
// serves anyone, so no capture takes the leftovers for the originals.
TEST(DaemonServes, WhatADaemonKilledOutrightLeftIsPutBackByTheNext) {
  const std::string device = "shared:kill-test-" + std::to_string(getpid());
  Daemon daemon("counter", device);
  ASSERT_NO_FATAL_FAILURE(KillMidCapture(daemon));
  int status = 0;

  char log[] = "/tmp/kestrane-next-daemon-XXXXXX";
  const int fd = mkstemp(log);
  ChildSpec next;
  next.argv = {KESTRANE_DAEMON_PATH, "--socket", daemon.SocketPath()};
  next.env = {"KESTRANE_SIM_DEVICE=" + device, "XDG_RUNTIME_DIR=" + daemon.Folder()};
  next.stderr_fd = fd;
  next.dies_with_test = true;
  const pid_t pid = SpawnChild(next);
  close(fd);
  ToolRun rate;
  for (int i = 0; i < 100 && rate.out.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rate = RunTool({"get", "BW_RATE"}, daemon.ClientEnvironment());
  }
  const ToolRun fifo = RunTool({"get", "FIFO_CTL"}, daemon.ClientEnvironment());
  kill(pid, SIGTERM);
  WaitChild(pid, std::chrono::seconds(20), &status);
  std::ifstream in(log);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(log);
  EXPECT_EQ(rate.out, "0x0A\n") << rate.err;  // the part's own, not the capture's 800 Hz
  EXPECT_EQ(fifo.out, "0x00\n") << fifo.err;  // bypass, not stream
  EXPECT_NE(said.find("put back what a daemon that ended outright left borrowed: 0x38 <- 0x00"),
            std::string::npos)
      << said;
}

// With no daemon to come after it, the next owner is a program going direct:
// it puts back what the killed one left (for the sensor it serves, and only
// while no daemon runs), first, and its route says so. A daemon of another
// sensor's leftovers stay where they are.
TEST(DaemonServes, WhatADaemonKilledOutrightLeftIsPutBackByAProgramGoingDirect) {
  const std::string device = "shared:kill-direct-" + std::to_string(getpid());
  Daemon daemon("counter", device, Daemon::Socket::kTheUsers);
  ASSERT_NO_FATAL_FAILURE(KillMidCapture(daemon));
  const std::string saved = daemon.SocketPath() + ".saved";
  ASSERT_TRUE(std::filesystem::exists(saved));

  const std::vector<std::string> direct = {"XDG_RUNTIME_DIR=" + daemon.Folder(), "KESTRANE_DAEMON=no-start"};
  std::vector<std::string> other = direct;
  other.push_back("KESTRANE_SIM_DEVICE=shared:another-" + std::to_string(getpid()));
  EXPECT_EQ(RunTool({"get", "BW_RATE"}, other).out, "0x0A\n");  // the other sensor's own
  EXPECT_TRUE(std::filesystem::exists(saved)) << "another sensor took this one's leftovers";

  std::vector<std::string> same = direct;
  same.push_back("KESTRANE_SIM_DEVICE=" + device);
  const ToolRun info = RunTool({"info"}, same);
  EXPECT_NE(info.out.find("put back what kestrane-gsensord, ended outright, left borrowed: 0x38 <- 0x00"),
            std::string::npos)
      << info.out << info.err;
  EXPECT_EQ(RunTool({"get", "BW_RATE"}, same).out, "0x0A\n");  // the part's own, not the capture's 800 Hz
  EXPECT_EQ(RunTool({"get", "FIFO_CTL"}, same).out, "0x00\n");
  EXPECT_FALSE(std::filesystem::exists(saved));
}

// A capture through a daemon that stops sending (stopped for good, stuck)
// ends with the cause once the samples it owes are overdue, rather than
// waiting in silence for ever.
TEST(DaemonServes, ACaptureThroughASilentDaemonEndsWithTheCause) {
  const Daemon daemon("counter");
  char out[] = "/tmp/kestrane-silent-out-XXXXXX";
  close(mkstemp(out));
  auto capture = std::async(std::launch::async, [&] {
    RunOptions options;
    options.stdout_path = out;
    return RunTool({"--format", "csv", "capture", "--rate", "400", "--count", "100000"},
                   daemon.ClientEnvironment(), options);
  });
  for (int i = 0; i < 500 && std::filesystem::file_size(out) < 1000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(daemon.Pid(), SIGSTOP);
  const ToolRun run = capture.get();
  kill(daemon.Pid(), SIGCONT);
  std::remove(out);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // Said as the route then stands: the daemon still there, and still silent.
  EXPECT_NE(run.err.find("capture stopped: the daemon at " + daemon.SocketPath() +
                         " did not answer within 5 s (stopped, or busy)"),
            std::string::npos)
      << run.err;
}

// Programs that flood the daemon with register reads do not starve another's
// capture: its drain comes first, the reads take the bus time left (two such
// programs once cost an 800 Hz capture 16 % of its samples, sixteen 53 %).
TEST(DaemonServes, ACaptureIsDrainedFirstWhateverOthersAsk) {
  setenv("KESTRANE_SIM_TIMING", "bus", 1);  // for the daemon: reads take their bus time
  const Daemon daemon("counter");
  setenv("KESTRANE_SIM_TIMING", "instant", 1);
  std::atomic<bool> done{false};
  std::vector<std::thread> flooders;
  for (int i = 0; i < 4; ++i) {
    flooders.emplace_back([&] {
      RawClient flooder(daemon, "flooder");
      while (!done) flooder.Flood(32);
    });
  }
  const ToolRun run = RunTool({"capture", "--rate", "800", "--count", "1600"}, daemon.ClientEnvironment());
  done = true;
  for (auto& flooder : flooders) flooder.join();
  unsigned long long delivered = 0, lost = 0;
  const size_t at = run.err.find("capture: ");
  ASSERT_NE(at, std::string::npos) << run.err;
  ASSERT_EQ(std::sscanf(run.err.c_str() + at, "capture: %llu samples at 800 Hz%*[^;]; %llu lost", &delivered,
                        &lost),
            2)
      << run.err;
  // A loaded two-core machine may stall the daemon past the FIFO's 40 ms now and then; not this often.
  EXPECT_LT(static_cast<double>(lost), 0.03 * static_cast<double>(delivered + lost)) << run.err;
}

// A program stopped (SIGSTOP) longer than its queue holds is told one exact
// gap when it goes on; the program beside it loses nothing.
TEST(DaemonServes, AStoppedClientGetsOneExactGapAndNobodyElseLoses) {
  const Daemon daemon;
  auto steady = std::async(std::launch::async, [&] {
    return RunTool({"capture", "--rate", "400", "--count", "2800"}, daemon.ClientEnvironment());
  });
  RunOptions stopped;
  stopped.pause_after_lines = 200;
  stopped.pause_for_ms = 4000;  // 2 s of queue, and what the kernel holds
  const ToolRun paused =
      RunTool({"capture", "--rate", "400", "--count", "2800"}, daemon.ClientEnvironment(), stopped);
  const ToolRun other = steady.get();
  ExpectComplete(other, 2800);

  EXPECT_EQ(paused.exit_code, 1) << paused.err;  // a loss fails the run, and is said
  const CsvCapture capture = ParseCapture(paused.out);
  ASSERT_EQ(capture.gaps.size(), 1u) << paused.out.substr(0, 2000);
  uint64_t lost = 0, from = 0, to = 0;
  ASSERT_EQ(std::sscanf(capture.gaps[0].c_str(), "# gap: %lu samples lost, n %lu to %lu", &lost, &from, &to),
            3);
  EXPECT_EQ(to - from + 1, lost);
  EXPECT_GT(lost, 400u);
  EXPECT_NE(paused.err.find("; " + std::to_string(lost) + " lost;"), std::string::npos) << paused.err;
  // The rows around the gap are the samples of those indices.
  ExpectEverySample(capture, 2800 - lost);
}

// A client that sends garbage, none that says hello, one of another protocol
// version and one killed mid-capture are each dropped alone, with a line in
// the log; a capture beside them loses nothing.
TEST(DaemonServes, MisbehavingClientsAreDroppedAlone) {
  const Daemon daemon;
  auto steady = std::async(std::launch::async, [&] {
    return RunTool({"capture", "--rate", "800", "--count", "2400"}, daemon.ClientEnvironment());
  });
  {
    RawClient garbage(daemon);
    garbage.SendBytes("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(garbage.Next(2000).empty());  // hung up on
  }
  {
    protocol::Hello newer;
    newer.major = protocol::kMajor + 1;
    int fd = -1;
    // By hand: Connect would refuse before the hello could be seen.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    daemon.SocketPath().copy(address.sun_path, sizeof address.sun_path - 1);
    fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(socket_::Send(fd, newer, true));
    unsigned char buffer[sizeof(protocol::Welcome)];
    const ssize_t size = socket_::Receive(fd, buffer, sizeof buffer, 2000);
    const auto welcome = protocol::Decode<protocol::Welcome>(buffer, size > 0 ? size : 0);
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->accepted, 0);
    EXPECT_STREQ(
        welcome->text,
        "kestrane-gsensord speaks protocol 1.0, the client 2.0: use a library and daemon of one release");
    close(fd);
  }
  {
    RunOptions killed;
    killed.interrupt_after_lines = 100;
    killed.interrupt_signal = SIGKILL;
    RunTool({"capture", "--rate", "800", "--count", "100000"}, daemon.ClientEnvironment(), killed);
  }
  const ToolRun other = steady.get();
  ExpectComplete(other, 2400);
  const std::string log = daemon.Log();
  EXPECT_NE(log.find("raw (pid " + std::to_string(getpid()) + "): dropped: it sent garbage (18 bytes"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("refused: kestrane-gsensord speaks protocol 1.0, the client 2.0"), std::string::npos)
      << log;
  EXPECT_NE(log.find("kestrane-gsensor (pid"), std::string::npos) << log;
}

// While one client captures, another's change of the rate, range, FIFO,
// measurement or offsets (which move every sample) is refused as busy,
// naming the capture, and changes nothing; a write that changes nothing, or
// of a register the capture does not use, is not refused.
TEST(DaemonServes, AWriteUnderAnothersCaptureIsBusyAndChangesNothing) {
  const Daemon daemon;
  RawClient capturing(daemon, "logger");
  ASSERT_EQ(capturing.Subscribe(kRate400Hz).result, KESTRANE_OK);
  RawClient other(daemon, "tinkerer");
  const uint8_t rate_before = other.Read(kRegBwRate).value;
  ExpectWrites(other,
               {{kRegBwRate, kRate800Hz, KESTRANE_BUSY},
                {kRegDataFormat, 0x03, KESTRANE_BUSY},
                {kRegFifoCtl, 0x00, KESTRANE_BUSY},
                {kRegPowerCtl, 0x00, KESTRANE_BUSY},
                {kRegOfsX, 0x40, KESTRANE_BUSY},
                {kRegOfsZ, 0x01, KESTRANE_BUSY},
                {kRegBwRate, rate_before, KESTRANE_OK},
                {kRegThreshTap, 0x30, KESTRANE_OK}},
               "the capture of logger");
  // The tool says so in its words, for a register and for a capture at another rate.
  for (const auto& args : {std::vector<std::string>{"set", "BW_RATE", "0x0D"},
                           std::vector<std::string>{"capture", "--rate", "800", "--count", "10"}}) {
    const ToolRun tool = RunTool(args, daemon.ClientEnvironment());
    EXPECT_EQ(tool.exit_code, 1);
    EXPECT_NE(tool.err.find(": busy: in use by the capture of logger (pid"), std::string::npos) << tool.err;
  }
  // A capture at other settings is told the ones that would let it join.
  const ToolRun joining = RunTool({"capture", "--rate", "800", "--count", "10"}, daemon.ClientEnvironment());
  EXPECT_NE(joining.err.find(") at 400 Hz, +-2 g, 10 bits (ask the same to join it)"), std::string::npos)
      << joining.err;
}

// While one client watches events, another's change of what the event
// functions compare (an offset, the self-test force, measurement stopped) is
// busy, naming the watcher; a range change, which their thresholds do not
// scale with, and measurement started, which they need, are not.
TEST(DaemonServes, AWriteThatMovesAnothersEventsIsBusy) {
  const Daemon daemon("rest");
  RawClient watching(daemon, "watcher");
  ASSERT_EQ(watching.Write(kRegIntEnable, kIntSingleTap | kIntActivity).result, KESTRANE_OK);
  RawClient other(daemon, "tinkerer");
  const uint8_t format = other.Read(kRegDataFormat).value;
  ExpectWrites(other,
               {{kRegPowerCtl, 0x00, KESTRANE_OK},              // standby: nothing changes yet
                {kRegPowerCtl, kPowerCtlMeasure, KESTRANE_OK},  // measurement on, which events run with
                {kRegPowerCtl, 0x00, KESTRANE_BUSY},
                {kRegOfsZ, 0x10, KESTRANE_BUSY},
                {kRegDataFormat, static_cast<uint8_t>(format | kDataFormatSelfTest), KESTRANE_BUSY},
                {kRegDataFormat, static_cast<uint8_t>((format & ~kDataFormatRangeMask) | 0x01), KESTRANE_OK}},
               "the events of watcher");
}

// A second events watcher for other kinds is refused in words: the sensor's
// detection is set up for the first, and watching the same would share it.
TEST(DaemonServes, AWatcherOfOtherEventsIsToldWhyInWords) {
  const Daemon daemon("rest");
  RawClient watching(daemon, "watcher");
  ASSERT_EQ(watching.Write(kRegIntEnable, kIntSingleTap).result, KESTRANE_OK);
  const ToolRun other = RunTool({"events", "--freefall", "--count", "1"}, daemon.ClientEnvironment());
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(
      other.err.find("events: the sensor's event detection is set up for the events of watcher (pid " +
                     std::to_string(getpid()) +
                     "), for other kinds or settings; watch the same to share it, or wait for it to end"),
      std::string::npos)
      << other.err;
}

// Three programs watch the taps at once, each reading INT_SOURCE through the
// library: each sees each tap once.
TEST(DaemonServes, EachOfThreeEventWatchersSeesEachTapOnce) {
  const Daemon daemon("rest,tap:z@1.5,tap:x@2,tap:z@2.5,tap:y@3,tap:z@3.5");
  // A fourth watcher is told the events by the daemon instead of reading INT_SOURCE.
  RawClient subscriber(daemon, "subscriber");
  protocol::Request subscribe;
  subscribe.op = protocol::Op::kEventsStart;
  subscribe.latency_ms = 10;
  ASSERT_EQ(subscriber.Ask(subscribe).result, KESTRANE_OK);
  std::vector<std::future<ToolRun>> runs;
  for (int i = 0; i < 3; ++i) {
    runs.push_back(std::async(std::launch::async, [&] {
      return RunTool({"events", "--tap", "--count", "5"}, daemon.ClientEnvironment());
    }));
  }
  for (auto& run : runs) {
    const ToolRun done = run.get();
    EXPECT_EQ(done.exit_code, 0) << done.err;
    // Each tap once. (Which axis the tool names comes from ACT_TAP_STATUS,
    // read apart from INT_SOURCE; a slow run may name the previous tap's.)
    std::istringstream lines(done.out);
    std::string line;
    int taps = 0;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      double t = 0;
      std::string event;
      if (fields >> t >> event && event == "tap") ++taps;
    }
    EXPECT_EQ(taps, 5) << done.out << done.err;
  }
  int taps = 0;
  for (auto message = subscriber.Next(0); !message.empty(); message = subscriber.Next(0)) {
    if (const auto events = protocol::Decode<protocol::Events>(message.data(), message.size()))
      taps += (events->bits & kIntSingleTap) != 0 ? 1 : 0;
  }
  EXPECT_EQ(taps, 5);
}

// Ended by SIGTERM while a client captures: the capture's registers are put
// back, as another program that reaches the same sensor directly sees.
TEST(DaemonServes, SigtermPutsTheRegistersBack) {
  Daemon daemon("counter", "shared:daemon-test");
  RawClient capturing(daemon);
  const uint8_t rate_before = capturing.Read(kRegBwRate).value;
  ASSERT_EQ(capturing.Subscribe(kRate400Hz).result, KESTRANE_OK);
  EXPECT_EQ(capturing.Read(kRegBwRate).value, kRate400Hz);
  EXPECT_EQ(daemon.Stop(), 0);
  const std::vector<std::string> direct = {"KESTRANE_DAEMON=off", "KESTRANE_SIM_DEVICE=shared:daemon-test",
                                           "XDG_RUNTIME_DIR=" + daemon.Folder()};
  struct Case {
    const char* reg;
    uint8_t value;
  };
  for (const Case& c : {Case{"BW_RATE", rate_before}, Case{"POWER_CTL", 0}, Case{"FIFO_CTL", 0}}) {
    const ToolRun get = RunTool({"get", c.reg}, direct);
    EXPECT_EQ(get.exit_code, 0) << get.err;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X\n", c.value);
    EXPECT_EQ(get.out, hex) << c.reg;
  }
}

#ifdef KESTRANE_PYTHON_PATH
// A Python capture of 1200 samples at 400 Hz of the counter motion with
// `env`: "count lost [steps between X]", or its error.
std::string PythonCapture(const std::vector<std::string>& env) {
  const std::string script =
      "import kestrane_gsensor as k\n"
      "with k.Gsensor() as s:\n"
      "    c = s.capture(400, count=1200)\n"
      "x = [int(v) for v in c['x']]\n"
      "steps = {(b - a) % 1024 for a, b in zip(x, x[1:])}\n"
      "print(len(x), c.lost, sorted(steps))\n";
  std::string command = "env";
  for (const std::string& entry : env) command += " '" + entry + "'";
  command += " PYTHONPATH='" KESTRANE_PYTHON_PATH "' LD_LIBRARY_PATH='" KESTRANE_LIBRARY_DIR
             "' timeout -s KILL 60 /usr/bin/python3 -c \"" +
             script + "\" 2>&1";
  std::string python;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) python += buffer;
    EXPECT_EQ(pclose(pipe), 0) << python;
  }
  return python;
}
#endif

// The tool's capture, events and watch and a Python capture at once on one
// sensor: each complete.
TEST(DaemonServes, ToolAndPythonSideBySide) {
  const Daemon daemon("counter");
  std::atomic<bool> others_done{false};
  auto capture = std::async(std::launch::async, [&] {
    return RunTool({"capture", "--rate", "400", "--count", "1200"}, daemon.ClientEnvironment());
  });
  auto events = std::async(std::launch::async, [&] {
    // Watching for as long as the others run, however long a loaded machine takes.
    RunOptions stop;
    stop.interrupt_when = [&] { return others_done.load(); };
    return RunTool({"events", "--tap"}, daemon.ClientEnvironment(), stop);
  });
  auto watch = std::async(std::launch::async, [&] {
    return RunTool({"watch", "--count", "10", "--interval", "100"}, daemon.ClientEnvironment());
  });
#ifdef KESTRANE_PYTHON_PATH
  EXPECT_EQ(PythonCapture(daemon.ClientEnvironment()), "1200 0 [1]\n");
#endif
  const ToolRun captured = capture.get();
  ExpectComplete(captured, 1200);
  const ToolRun watched = watch.get();
  EXPECT_EQ(watched.exit_code, 0) << watched.err;
  EXPECT_EQ(std::count(watched.out.begin(), watched.out.end(), '\n'), 1 + 10);  // the header, the rows
  others_done = true;
  const ToolRun evented = events.get();
  EXPECT_EQ(evented.exit_code, 0) << evented.err;
}

// Unasked, a program goes through the user's daemon when it answers and
// serves the sensor the program's settings select; otherwise directly, and
// `info` says which way and why.
TEST(DaemonServes, AProgramFindsTheUsersDaemonUnlessItsSettingsSayOtherwise) {
  const Daemon daemon("rest", "shared:route-test", Daemon::Socket::kTheUsers);
  const std::string place = "XDG_RUNTIME_DIR=" + daemon.Folder();
  struct Case {
    std::vector<std::string> env;
    int exit_code;
    std::string access;
  };
  const Case cases[] = {
      {{place, "KESTRANE_SIM_DEVICE=shared:route-test"},
       0,
       "through kestrane-gsensord at " + daemon.SocketPath() + " (pid"},
      {{place, "KESTRANE_SIM_DEVICE=private"},
       0,
       "direct: KESTRANE_SIM_DEVICE=private selects a sensor of this program's own"},
      {{place, "KESTRANE_SIM_DEVICE=shared:another"},
       0,
       "direct: the daemon at " + daemon.SocketPath() +
           " serves sim shared:route-test, this program's settings select sim shared:another"},
      {{place, "KESTRANE_SIM_DEVICE=shared:route-test", "KESTRANE_DAEMON=off"},
       0,
       "direct: KESTRANE_DAEMON=off"},
      // (whose shared sensor cannot be made there either: not bound, and it says both)
      {{"XDG_RUNTIME_DIR=/nonexistent", "KESTRANE_SIM_DEVICE=shared:route-test"},
       1,
       "direct, not bound: the port driver did not open: sim: cannot create /nonexistent/kestrane-gsensor: "
       "No "
       "such file or directory; no daemon runs (nothing listens at "
       "/nonexistent/kestrane-gsensor/gsensord.sock)"},
      {{place, "KESTRANE_DAEMON=" + daemon.Folder() + "/none.sock"},
       1,
       "no daemon runs (nothing listens at " + daemon.Folder() + "/none.sock)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.back());
    const ToolRun info = RunTool({"info"}, c.env);
    EXPECT_EQ(info.exit_code, c.exit_code) << info.err;
    EXPECT_NE(info.out.find("access:       " + c.access), std::string::npos) << info.out;
  }
}

namespace {

// A folder of the test's own as the user's runtime folder, with a shared
// simulated sensor in it and no daemon; the daemon a program starts there
// is stopped at the end.
class NoDaemonYet {
 public:
  NoDaemonYet() {
    char folder[] = "/tmp/kestrane-start-XXXXXX";
    folder_ = mkdtemp(folder);
  }
  ~NoDaemonYet() {
    for (const pid_t pid : started_) kill(pid, SIGTERM);
    for (int i = 0; i < 500 && !started_.empty() && std::filesystem::exists(Socket()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::filesystem::remove_all(folder_);
  }
  NoDaemonYet(const NoDaemonYet&) = delete;
  NoDaemonYet& operator=(const NoDaemonYet&) = delete;

  // A program's environment there, KESTRANE_DAEMON as given ("" is unset).
  std::vector<std::string> Env(const std::string& daemon = "") const {
    return {"XDG_RUNTIME_DIR=" + folder_, "KESTRANE_SIM_DEVICE=shared:start", "KESTRANE_SIM_MOTION=counter",
            "KESTRANE_DAEMON=" + daemon};
  }
  std::string Socket() const { return folder_ + "/kestrane-gsensor/gsensord.sock"; }
  const std::string& Folder() const { return folder_; }
  // The daemon's pid that `info` names, kept to be stopped; 0 when none.
  pid_t Noted(const std::string& info) {
    const size_t at = info.find("(pid ");
    if (at == std::string::npos) return 0;
    const auto pid = static_cast<pid_t>(std::stol(info.substr(at + 5)));
    started_.push_back(pid);
    return pid;
  }

 private:
  std::string folder_;
  std::vector<pid_t> started_;
};

}  // namespace

// The route `info` names for scripts, under `env`.
std::string Route(const std::vector<std::string>& env) {
  const ToolRun info = RunTool({"--format", "json", "info"}, env);
  const std::string key = "\"route\": \"";
  const size_t at = info.out.find(key);
  if (at == std::string::npos) return "(none) " + info.out + info.err;
  const size_t from = at + key.size();
  return info.out.substr(from, info.out.find('"', from) - from);
}

// With no daemon running, the first program that needs one starts it with
// its own sensor settings, and the next finds it: a tool capture and a
// Python capture 0.3 s apart each get every sample, and the sensor is left
// as it was before them (each program put back its own, not the other's).
TEST(DaemonStarted, TwoCapturesAMomentApartEachGetEverySample) {
  NoDaemonYet place;
  std::map<std::string, std::string> before;
  for (const char* reg : {"BW_RATE", "FIFO_CTL", "POWER_CTL", "DATA_FORMAT"})
    before[reg] = RunTool({"get", reg}, place.Env("off")).out;
  auto capture = std::async(std::launch::async, [&] {
    return RunTool({"capture", "--rate", "400", "--count", "1200"}, place.Env());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
#ifdef KESTRANE_PYTHON_PATH
  EXPECT_EQ(PythonCapture(place.Env()), "1200 0 [1]\n");
#endif
  ExpectComplete(capture.get(), 1200);
  const ToolRun info = RunTool({"info"}, place.Env());
  EXPECT_NE(info.out.find("access:       through kestrane-gsensord at " + place.Socket()), std::string::npos)
      << info.out;
  EXPECT_GT(place.Noted(info.out), 0);
  for (const auto& [reg, value] : before) EXPECT_EQ(RunTool({"get", reg}, place.Env()).out, value) << reg;
}

// Programs starting at once end with one daemon, and each bound through it;
// the route says which started it and which found it.
TEST(DaemonStarted, ProgramsStartedTogetherShareOneDaemon) {
  NoDaemonYet place;
  std::vector<std::future<ToolRun>> runs;
  for (int i = 0; i < 4; ++i) {
    runs.push_back(std::async(std::launch::async, [&] {
      return RunTool({"--format", "json", "info"}, place.Env());
    }));
  }
  std::set<pid_t> daemons;
  std::multiset<std::string> routes;
  for (auto& run : runs) {
    const ToolRun info = run.get();
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("\"access\": \"through kestrane-gsensord at " + place.Socket()),
              std::string::npos)
        << info.out;
    daemons.insert(place.Noted(info.out));
    for (const char* route : {"daemon", "daemon started"}) {
      if (info.out.find("\"route\": \"" + std::string(route) + "\"") != std::string::npos)
        routes.insert(route);
    }
  }
  EXPECT_EQ(daemons.size(), 1u);
  EXPECT_EQ(routes.count("daemon started"), 1u);
  EXPECT_EQ(routes.count("daemon"), 3u);
  const ToolRun again = RunTool({"info"}, place.Env());
  EXPECT_NE(again.out.find("(pid " + std::to_string(*daemons.begin()) + "), which answered"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(Route(place.Env()), "daemon");
}

// Told to go direct, or only to find one, or on a sensor of its own, a
// program starts no daemon; one that cannot start leaves the program direct,
// saying why.
TEST(DaemonStarted, OnlyAProgramLeftToItselfStartsOne) {
  NoDaemonYet place;
  const struct {
    std::vector<std::string> env;
    const char *access, *route;
  } cases[] = {
      {place.Env("off"), "direct: KESTRANE_DAEMON=off", "direct"},
      {place.Env("no-start"), "direct: no daemon runs (nothing listens at ", "no daemon"},
      {{"XDG_RUNTIME_DIR=" + place.Folder(), "KESTRANE_SIM_DEVICE=private", "KESTRANE_DAEMON="},
       "direct: KESTRANE_SIM_DEVICE=private selects a sensor of this program's own",
       "direct"},
      {place.Env(place.Folder() + "/nobody-here"), "", "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(Route(c.env), c.route);
    if (*c.access == '\0') continue;
    const ToolRun info = RunTool({"info"}, c.env);
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("access:       " + std::string(c.access)), std::string::npos) << info.out;
  }
  EXPECT_FALSE(std::filesystem::exists(place.Socket()));

  // Something that is no socket of ours where the daemon would listen: it will not take it.
  std::filesystem::create_directories(place.Folder() + "/kestrane-gsensor");
  std::filesystem::permissions(place.Folder() + "/kestrane-gsensor", std::filesystem::perms::owner_all);
  std::ofstream(place.Socket()) << "in the way\n";
  const ToolRun info = RunTool({"info"}, place.Env());
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("kestrane-gsensord did not start: " + place.Socket() + " is in the way"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("access:       direct: "), std::string::npos) << info.out;
}

// Started by its socket, as systemd starts the service for the first client:
// it serves, ends once idle, and leaves the socket to start the next one.
TEST(DaemonService, ASocketStartsItAndItEndsWhenIdle) {
  Daemon daemon("counter", "private", Daemon::Socket::kActivated);
  const ToolRun get = RunTool({"get", "DEVID"}, daemon.ClientEnvironment());
  EXPECT_EQ(get.exit_code, 0) << get.err;
  EXPECT_EQ(get.out, "0xE5\n");
  int status = -1;
  for (int i = 0; i < 300 && waitpid(daemon.Pid(), &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.Log();
  EXPECT_NE(daemon.Log().find("serving the sensor (sim private) at " + daemon.SocketPath()),
            std::string::npos)
      << daemon.Log();
  struct stat socket_file {};
  EXPECT_EQ(stat(daemon.SocketPath().c_str(), &socket_file), 0) << "the daemon removed systemd's socket";
  daemon.Forget();
}

// Members of the socket's group are served with no other right; anyone else
// is refused, by the socket's mode and, were that opened, by the daemon
// itself from the kernel's record of the peer, told the group and how to join.
TEST(DaemonService, OnlyMembersOfTheSocketsGroupAreServed) {
  if (geteuid() != 0) GTEST_SKIP() << "running clients as other users takes root";
  const Daemon daemon("counter", "private", Daemon::Socket::kActivated);
  constexpr unsigned kNobody = 65534;
  const std::string group = std::to_string(Daemon::kActivatedGroup);
  struct Case {
    const char* who;
    std::vector<unsigned> groups;
    mode_t mode;
    int exit_code;
    std::string said;
  };
  const Case cases[] = {
      {"a member", {Daemon::kActivatedGroup}, 0660, 0, "0xE5\n"},
      {"a stranger",
       {},
       0660,
       1,
       "only members of the group " + group + " may use the daemon at " + daemon.SocketPath() +
           ": join it with 'sudo adduser nobody " + group + "' and log in again"},
      {"a stranger at an open socket",
       {},
       0666,
       1,
       "user nobody is not in the group " + group + ", which this daemon serves: 'sudo adduser nobody " +
           group + "', then log in again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    ASSERT_EQ(chmod(daemon.SocketPath().c_str(), c.mode), 0);
    RunOptions as;
    as.as_user = RunAs{kNobody, kNobody, c.groups};
    const ToolRun get = RunTool({"get", "DEVID"}, daemon.ClientEnvironment(), as);
    if (get.exit_code == 127) GTEST_SKIP() << "the tool cannot run as nobody from where it was built";
    EXPECT_EQ(get.exit_code, c.exit_code) << get.err;
    EXPECT_NE((c.exit_code == 0 ? get.out : get.err).find(c.said), std::string::npos) << get.err;
  }
}

// The options of the fleet's programs tell where they went, before anything is opened.
TEST(DaemonArguments, TheFleetsOptionsNameTheProgramsThatTakeThem) {
  for (const auto& [option, program] :
       {std::pair{"--metrics", "kestrane-gsensor-exporter"}, std::pair{"--mqtt", "kestrane-gsensor-mqtt"}}) {
    const ProgramEnd end = RunDaemonToItsEnd({"--socket", "/tmp/kestrane-never-made.sock", option, "0"});
    EXPECT_EQ(end.exit_code, 2) << end.said;
    EXPECT_NE(end.said.find(std::string(option) + " is served by " + program), std::string::npos) << end.said;
  }
}
