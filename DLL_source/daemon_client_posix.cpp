// SPDX-License-Identifier: MIT
// The exports' operations through kestrane-gsensord: one request, one reply;
// capture samples arrive as batches between them and wait here until read.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "adxl345.h"
#include "daemon_route.h"
#include "daemon_socket.h"
#include "daemon_start.h"
#include "platform.h"
#include "saved_registers.h"
#include "smbus_host.h"

namespace kestrane::daemon {

namespace protocol = kestrane::daemon_protocol;
namespace socket = kestrane::daemon_socket;

namespace {

// A transaction takes at most 6 s on a wedged controller (busy wait, then the
// time-out and KILL); past this the daemon is taken for gone.
constexpr int kReplyTimeoutMs = 15000;
// How a capture subscriber asks to be served when the program says nothing:
// soon enough for a live view, seldom enough to be cheap.
constexpr uint16_t kCaptureLatencyMs = 10;
constexpr double kUsPerSecond = 1e6;

struct CaptureView {
  bool running = false;
  uint64_t base = 0;  // the daemon's index of this process's sample 0
  std::deque<G_Sensor_Sample> waiting;
  uint64_t lost = 0;
  uint32_t highest_fill = 0;
  double nominal_rate_hz = 0;
  double g_per_count = 0;
  std::optional<int> ended;  // the result the daemon's capture stopped with
  G_Sensor_Sample_Clock clock{};
  uint64_t heard_us = 0;  // when a batch last came
};

// A daemon that sends no batch for this long (or two sample periods, at the
// slowest rates) is stopped or stuck: the capture ends, saying so, rather
// than waiting for ever for samples it owes.
constexpr uint64_t kMostSilenceUs = 5'000'000;

uint64_t SilenceLimitUs(const CaptureView& view) {
  return std::max(kMostSilenceUs, static_cast<uint64_t>(2e6 / view.nominal_rate_hz));
}

struct Link {
  int fd = -1;
  bool routed = false;
  int32_t state = KESTRANE_ROUTE_DIRECT;  // KESTRANE_ROUTE_*
  std::string path;
  std::string why;
  uint32_t daemon_pid = 0;
  std::string last_refusal;
  CaptureView capture;
  std::string left_by;  // the socket of the daemon whose leftovers a direct binding puts back
};
Link g_link;
bool g_start_failed = false;

// KESTRANE_DAEMON's value that finds a running daemon but starts none.
constexpr const char* kNoStart = "no-start";

std::string Setting() {
  const char* value = std::getenv("KESTRANE_DAEMON");
  return value != nullptr ? value : "";
}

void Hangup(const std::string& why) {
  if (g_link.fd >= 0) close(g_link.fd);
  g_link.fd = -1;
  if (g_link.routed) g_link.state = KESTRANE_ROUTE_REFUSED;  // gone: not bound until the next binding
  g_link.routed = false;
  g_link.capture = {};
  g_link.why = why;
}

void Take(const protocol::Batch& batch, const unsigned char* samples) {
  CaptureView& view = g_link.capture;
  if (!view.running || batch.first_n < view.base) return;
  view.heard_us = platform::MonotonicUs();
  const uint64_t first = batch.first_n - view.base;
  view.lost += std::min(batch.lost_before, first);
  view.highest_fill = batch.highest_fill;
  view.g_per_count = batch.g_per_count;
  for (uint16_t i = 0; i < batch.count; ++i) {
    int16_t xyz[3];
    std::memcpy(xyz, samples + i * protocol::kSampleBytes, sizeof xyz);
    view.waiting.push_back({first + i, xyz[0], xyz[1], xyz[2], 0});
  }
  if (batch.count > 0) {
    const double last_s = batch.first_monotonic_s + (batch.count - 1) * batch.period_s;
    view.clock = {first + batch.count - 1, last_s, batch.first_utc_s + (batch.count - 1) * batch.period_s,
                  batch.period_s > 0 ? 1 / batch.period_s : batch.nominal_rate_hz, batch.nominal_rate_hz};
  }
}

// Whatever the daemon pushed (samples, the end of a capture) is kept; a
// reply is returned. False when the link broke or nothing came in time.
bool Pump(int timeout_ms, protocol::Reply* reply) {
  unsigned char buffer[protocol::kLargestMessage];
  for (;;) {
    const ssize_t size = socket::Receive(g_link.fd, buffer, sizeof buffer, timeout_ms);
    if (size == 0) {
      Hangup("the daemon at " + g_link.path + " went away");
      return false;
    }
    if (size < 0) return false;
    const auto bytes = static_cast<size_t>(size);
    switch (protocol::TypeOf(buffer, bytes).value_or(protocol::Type{})) {
      case protocol::Type::kBatch:
        if (const auto batch = protocol::Decode<protocol::Batch>(buffer, bytes);
            batch && bytes >= sizeof *batch + batch->count * protocol::kSampleBytes) {
          Take(*batch, buffer + sizeof *batch);
        }
        break;
      case protocol::Type::kCaptureEnded:
        if (const auto ended = protocol::Decode<protocol::CaptureEnded>(buffer, bytes))
          g_link.capture.ended = ended->result;
        break;
      case protocol::Type::kReply:
        if (const auto answer = protocol::Decode<protocol::Reply>(buffer, bytes); answer && reply) {
          *reply = *answer;
          return true;
        }
        break;
      default:
        break;  // nothing this library asked for
    }
  }
}

// One request and its reply. The library's result code; 0 when the daemon
// is gone (the next call binds again, perhaps directly).
int Ask(protocol::Request request, protocol::Reply* reply) {
  if (!g_link.routed) return KESTRANE_NOT_BOUND;
  if (!socket::Send(g_link.fd, request, true)) {
    Hangup("the daemon at " + g_link.path + " went away");
    return KESTRANE_NOT_BOUND;
  }
  if (!Pump(kReplyTimeoutMs, reply)) {
    if (g_link.routed) Hangup("the daemon at " + g_link.path + " did not answer");
    return KESTRANE_NOT_BOUND;
  }
  if (reply->result == KESTRANE_BUSY) {
    reply->holder[sizeof reply->holder - 1] = '\0';
    g_link.last_refusal = reply->holder;
  }
  return reply->result;
}

protocol::Request Of(protocol::Op op) {
  protocol::Request request;
  request.op = op;
  return request;
}

std::string ProgramName() {
  char path[256] = {};
  const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
  if (size <= 0) return "?";
  const std::string_view whole(path, static_cast<size_t>(size));
  return std::string(whole.substr(whole.rfind('/') + 1));
}

Choice Link(int fd, const protocol::Welcome& welcome, const char* because,
            int32_t state = KESTRANE_ROUTE_DAEMON) {
  g_link.fd = fd;
  g_link.routed = true;
  g_link.state = state;
  g_link.daemon_pid = welcome.daemon_pid;
  g_link.why =
      "through kestrane-gsensord at " + g_link.path + " (pid " + std::to_string(welcome.daemon_pid) + because;
  return Choice::kDaemon;
}

}  // namespace

Choice Choose() {
  Hangup("");
  std::string setting = Setting();
  // Unset, a program starts the daemon it needs; no-start only finds one.
  const bool may_start = setting.empty();
  if (setting == kNoStart) setting.clear();
  if (setting == "off") {
    g_link.state = KESTRANE_ROUTE_DIRECT;
    g_link.why = "direct: KESTRANE_DAEMON=off";
    g_link.left_by = socket::DefaultPath();
    return Choice::kDirect;
  }
  const std::string selected = SelectedSensor();
  if (setting.empty() && selected == "sim private") {
    g_link.state = KESTRANE_ROUTE_DIRECT;
    g_link.why = "direct: KESTRANE_SIM_DEVICE=private selects a sensor of this program's own";
    return Choice::kDirect;
  }
  if (!setting.empty()) {
    g_link.path = setting;
    protocol::Welcome welcome;
    const int fd = socket::Connect(g_link.path, ProgramName().c_str(), &welcome, &g_link.why);
    if (fd < 0) {
      g_link.state = KESTRANE_ROUTE_REFUSED;
      return Choice::kUnreachable;
    }
    return Link(fd, welcome, "), as KESTRANE_DAEMON names");
  }
  // This user's daemon first; the system's serves real sensors only, and a
  // program that selects one the system's daemon may not lend it is told why.
  const std::string program = ProgramName();
  std::string why = "no daemon";
  bool nobody = true;  // no daemon answered at either place
  for (const std::string& path : socket::SearchOrder()) {
    const bool system = path == socket::SystemPath();
    if (system && selected.rfind("sim ", 0) == 0) break;
    g_link.path = path;
    protocol::Welcome welcome;
    std::string refusal;
    const int fd = socket::Connect(path, program.c_str(), &welcome, &refusal);
    if (fd >= 0 && welcome.sensor == selected) return Link(fd, welcome, "), which answered");
    if (fd >= 0) {
      close(fd);
      nobody = false;
      why = std::string("the daemon at ")
                .append(path)
                .append(" serves ")
                .append(welcome.sensor)
                .append(", this program's settings select ")
                .append(selected);
    } else if (fd == socket::kBusy || fd == socket::kRefusedHere) {
      // A daemon is there: going direct beside it is what it exists to prevent.
      g_link.why = refusal + "; or go direct with KESTRANE_DAEMON=off";
      g_link.state = KESTRANE_ROUTE_REFUSED;
      return Choice::kUnreachable;
    } else if (!system) {
      why = refusal;
    }
  }
  if (nobody && may_start && !g_start_failed) {
    const std::string path = socket::DefaultPath();
    g_link.path = path;
    protocol::Welcome welcome;
    std::string failure;
    bool started = false;
    if (const int fd = StartUsersDaemon(path, program.c_str(), &welcome, &started, &failure); fd >= 0) {
      return started ? Link(fd, welcome, "), started by this program", KESTRANE_ROUTE_DAEMON_STARTED)
                     : Link(fd, welcome, "), started by another program at the same moment");
    }
    // Tried once a process: a daemon that cannot start now will not at the next binding either.
    g_start_failed = true;
    why += "; kestrane-gsensord did not start: " + failure;
  }
  g_link.why = "direct: " + why;
  g_link.state = KESTRANE_ROUTE_NO_DAEMON;
  g_link.left_by = socket::DefaultPath();
  return Choice::kDirect;
}

void PutBackLeftBehind() {
  const std::string path = std::exchange(g_link.left_by, "");
  if (path.empty()) return;
  const int lock = open(socket::LockPath(path).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (lock < 0) return;  // no daemon ever ran there
  if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
    const SavedRegistersFile saved(socket::SavedPath(path), SelectedSensor());
    const std::string told = saved.PutBack([](uint8_t reg, uint8_t value) {
      return smbus::WriteByteData(adxl345::kDeviceAddress, reg, value) == KESTRANE_OK;
    });
    if (!told.empty())
      g_link.why += "; put back what kestrane-gsensord, ended outright, left borrowed: " + told;
  }
  close(lock);
}

bool Routed() { return g_link.routed; }

void Drop() { Hangup(""); }

int32_t State() { return g_link.state; }

void Describe(G_Sensor_Route* route) {
  *route = {};
  route->through_daemon = g_link.routed ? 1 : 0;
  route->daemon_pid = g_link.routed ? static_cast<int32_t>(g_link.daemon_pid) : 0;
  std::strncpy(route->why, g_link.why.c_str(), sizeof route->why - 1);
  std::strncpy(route->last_refusal, g_link.last_refusal.c_str(), sizeof route->last_refusal - 1);
}

namespace {

int Read(uint8_t reg, uint8_t* value) {
  protocol::Request request = Of(protocol::Op::kRead);
  request.reg = reg;
  protocol::Reply reply;
  const int result = Ask(request, &reply);
  if (result == KESTRANE_OK) *value = reply.value;
  return result;
}

int Write(uint8_t reg, uint8_t value) {
  protocol::Request request = Of(protocol::Op::kWrite);
  request.reg = reg;
  request.value = value;
  protocol::Reply reply;
  return Ask(request, &reply);
}

int Init() {
  protocol::Reply reply;
  return Ask(Of(protocol::Op::kInit), &reply);
}

int Axes(int16_t* x, int16_t* y, int16_t* z) {
  protocol::Reply reply;
  const int result = Ask(Of(protocol::Op::kAxes), &reply);
  if (result == KESTRANE_OK) {
    *x = reply.x;
    *y = reply.y;
    *z = reply.z;
  }
  return result;
}

int HostFeatures(uint32_t* features) {
  protocol::Reply reply;
  const int result = Ask(Of(protocol::Op::kHostFeatures), &reply);
  if (result == KESTRANE_OK) *features = reply.features;
  return result;
}

int CaptureStart(uint8_t rate, uint8_t range_g, int full_resolution) {
  if (g_link.capture.running) return KESTRANE_REFUSED;
  protocol::Request request = Of(protocol::Op::kCaptureStart);
  request.rate = rate;
  request.range_g = range_g;
  request.full_resolution = full_resolution != 0 ? 1 : 0;
  request.latency_ms = kCaptureLatencyMs;
  protocol::Reply reply;
  const int result = Ask(request, &reply);
  if (result != KESTRANE_OK) return result;
  CaptureView& view = g_link.capture;
  view = {};
  view.running = true;
  view.heard_us = platform::MonotonicUs();
  view.base = reply.first_n;
  view.nominal_rate_hz = adxl345::OutputRateHz(rate);
  // Until the first batch: sample 0 is made about now.
  const double now_s = static_cast<double>(platform::MonotonicUs()) / kUsPerSecond;
  view.clock = {0, now_s, static_cast<double>(platform::WallClockUs()) / kUsPerSecond, view.nominal_rate_hz,
                view.nominal_rate_hz};
  return KESTRANE_OK;
}

int CaptureRead(G_Sensor_Sample* samples, uint32_t max, uint32_t* count, G_Sensor_Capture_Info* info) {
  CaptureView& view = g_link.capture;
  if (!view.running) return KESTRANE_REFUSED;
  if (view.waiting.size() < max) Pump(0, nullptr);
  if (!g_link.routed) return KESTRANE_NOT_BOUND;
  if (view.waiting.empty() && !view.ended && platform::MonotonicUs() - view.heard_us > SilenceLimitUs(view)) {
    Hangup("the daemon at " + g_link.path + " sent no samples for " +
           std::to_string(SilenceLimitUs(view) / 1'000'000) + " s (stopped, or stuck)");
    return KESTRANE_TIMEOUT;
  }
  if (view.waiting.empty() && view.ended) {
    const int result = *view.ended;
    view = {};
    return result;
  }
  const auto moved = static_cast<uint32_t>(std::min<size_t>(max, view.waiting.size()));
  std::copy_n(view.waiting.begin(), moved, samples);
  view.waiting.erase(view.waiting.begin(), view.waiting.begin() + moved);
  *count = moved;
  if (info != nullptr) *info = {view.nominal_rate_hz, view.g_per_count, view.lost, view.highest_fill, 0};
  return KESTRANE_OK;
}

int CaptureClock(G_Sensor_Sample_Clock* clock) {
  if (!g_link.capture.running) return KESTRANE_REFUSED;
  *clock = g_link.capture.clock;
  return KESTRANE_OK;
}

int CaptureStatus(uint64_t* lost, uint32_t* highest_fill) {
  *lost = g_link.capture.lost;
  *highest_fill = g_link.capture.highest_fill;
  return KESTRANE_OK;
}

int CaptureStop() {
  if (!g_link.capture.running) return KESTRANE_REFUSED;
  protocol::Reply reply;
  const int result = Ask(Of(protocol::Op::kCaptureStop), &reply);
  g_link.capture = {};
  return result;
}

int Axis(uint8_t data0_register, int16_t* value) {
  // One sample through the daemon, which serves it without taking it from anyone.
  int16_t axes[3] = {};
  const int result = Axes(&axes[0], &axes[1], &axes[2]);
  if (result == KESTRANE_OK) *value = axes[(data0_register - adxl345::kRegDataX0) / 2];
  return result;
}

constexpr RouteOps kRoute = {Read,         Write,       Init,         Axis,          Axes,       HostFeatures,
                             CaptureStart, CaptureRead, CaptureClock, CaptureStatus, CaptureStop};

}  // namespace

const RouteOps* Ops() { return &kRoute; }

}  // namespace kestrane::daemon
