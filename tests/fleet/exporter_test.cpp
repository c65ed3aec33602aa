// SPDX-License-Identifier: MIT
// kestrane-gsensor-exporter as its own process, subscribed to a daemon on a
// simulated sensor: what Prometheus scrapes of it, and what the endpoint does
// with requests a scraper would never send.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adxl345_model.h"
#include "child_process.h"
#include "clock.h"
#include "device_store.h"
#include "fleet_process.h"
#include "run_tool.h"

namespace {

// One HTTP/1.1 request to 127.0.0.1:`port`, as a scraper sends it; the
// whole answer, or "" when the connection failed.
std::string Http(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A daemon that stops answering fails the test rather than holding it.
  const timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return answer;
}

std::string Get(int port, const std::string& path) {
  return Http(port, "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
}

// A sample's value in an exposition, by its name and labels as written.
double Metric(const std::string& text, const std::string& series) {
  const size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return NAN;
  return std::stod(text.substr(at + series.size() + 2));
}

// The port an exporter started with --metrics 0 says it serves at.
int MetricsPort(const FleetProcess& exporter) {
  for (int i = 0; i < 200; ++i) {
    const std::string log = exporter.Log();
    if (const size_t at = log.find("http://127.0.0.1:"); at != std::string::npos)
      return std::stoi(log.substr(at + std::strlen("http://127.0.0.1:")));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The exporter beside a daemon of its own, with `options` after --metrics 0.
class Exporter : public FleetProcess {
 public:
  Exporter(const std::string& motion, const std::string& device, const std::vector<std::string>& options = {})
      : FleetProcess(KESTRANE_EXPORTER_PATH, motion, device, With(options)) {
    EXPECT_TRUE(Ready()) << Log();
  }

 private:
  static std::vector<std::string> With(std::vector<std::string> options) {
    options.insert(options.begin(), {"--metrics", "0"});
    return options;
  }
};

// `program` run to its end with `args` (it is expected to refuse to start).
ProgramEnd RunToItsEnd(const char* program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return ::RunToItsEnd(argv);
}

// Whether `done` comes true within 8 s, looked at every 20 ms.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return done();
}

// The inodes of the sockets process `pid` holds.
std::set<std::string> SocketInodes(pid_t pid) {
  std::set<std::string> inodes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// The inodes of every TCP and UDP socket of this network namespace, IPv4 and IPv6.
std::set<std::string> NetworkSocketInodes() {
  std::set<std::string> inodes;
  for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
    std::ifstream in(std::string("/proc/net/") + table);
    std::string line;
    std::getline(in, line);  // the columns' names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      for (int column = 0; column < 10 && fields >> field; ++column) {
      }
      inodes.insert(field);  // the tenth column
    }
  }
  return inodes;
}

size_t Shared(const std::set<std::string>& a, const std::set<std::string>& b) {
  size_t shared = 0;
  for (const std::string& inode : a) shared += b.count(inode);
  return shared;
}

}  // namespace

// 0.1 g at 37 Hz on x: the figures Prometheus scrapes are the sine's.
TEST(Exporter, ASinesFiguresAreScraped) {
  const Exporter exporter("sine:37:0.1", "private", {"--metrics-rate", "400"});
  const int port = MetricsPort(exporter);
  ASSERT_GT(port, 0) << exporter.Log();
  std::string text;
  for (int i = 0;
       i < 300 &&
       std::isnan(Metric(text, "kestrane_gsensor_acceleration_rms_meters_per_second_squared{axis=\"x\"}"));
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = Get(port, "/metrics");
  }
  EXPECT_NE(text.find("HTTP/1.1 200 OK"), std::string::npos) << text;
  EXPECT_NE(text.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << text;
  EXPECT_EQ(Metric(text, "kestrane_gsensor_up"), 1);
  EXPECT_NEAR(Metric(text, "kestrane_gsensor_acceleration_rms_meters_per_second_squared{axis=\"x\"}"), 0.693,
              0.02 * 0.693);
  EXPECT_NEAR(Metric(text, "kestrane_gsensor_acceleration_peak_meters_per_second_squared{axis=\"x\"}"), 0.981,
              0.03 * 0.981);
  EXPECT_NEAR(Metric(text, "kestrane_gsensor_acceleration_crest_factor{axis=\"x\"}"), 1.414, 0.03 * 1.414);
  EXPECT_NEAR(Metric(text, "kestrane_gsensor_velocity_rms_meters_per_second{axis=\"x\",band=\"10-200Hz\"}"),
              2.98e-3, 0.05 * 2.98e-3);
}

// A sensor that stops answering (a loose cable) takes the metrics down, not
// the daemon; plugged in again, its capture runs again by itself.
TEST(Exporter, AnUnpluggedSensorIsDownThenCapturesAgain) {
  const std::string device = "unplug-" + std::to_string(getpid());
  const Exporter exporter("rest", "shared:" + device);
  const int port = MetricsPort(exporter);
  ASSERT_GT(port, 0) << exporter.Log();
  const auto metric = [&](const char* name) { return Metric(Get(port, "/metrics"), name); };
  ASSERT_TRUE(Eventually([&] { return metric("kestrane_gsensor_samples_total") > 0; })) << exporter.Log();
  setenv("XDG_RUNTIME_DIR", exporter.Daemon().Folder().c_str(), 1);
  std::string reason;
  std::shared_ptr<kestrane::driver::DeviceStore> store =
      kestrane::driver::OpenDeviceStore(("shared:" + device).c_str(), &reason);
  ASSERT_TRUE(store) << reason;
  kestrane::driver::Adxl345Model sensor(kestrane::driver::SystemClock(), store);
  sensor.SetPlugged(false);
  EXPECT_TRUE(Eventually([&] { return metric("kestrane_gsensor_up") == 0; })) << exporter.Log();
  const double before = metric("kestrane_gsensor_samples_total");
  sensor.SetPlugged(true);
  EXPECT_TRUE(Eventually([&] {
    return metric("kestrane_gsensor_up") == 1 && metric("kestrane_gsensor_samples_total") > before + 100;
  })) << exporter.Log();
  EXPECT_NE(exporter.Log().find("starting it again in 1 s"), std::string::npos) << exporter.Log();
  EXPECT_NE(exporter.Log().find("the capture runs again"), std::string::npos) << exporter.Log();
  const ToolRun get = RunTool({"get", "DEVID"}, exporter.ClientEnvironment());
  EXPECT_EQ(get.exit_code, 0) << get.err;
}

// The programs' own arguments: a usage error is exit 2 with the cause, before
// anything is opened (an address out of range once listened elsewhere).
TEST(FleetArguments, AnAddressOutOfRangeIsAUsageError) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {KESTRANE_EXPORTER_PATH,
       {"--metrics", "99999"},
       "--metrics 99999: PORT is a number from 0 (any free one) to 65535"},
      {KESTRANE_EXPORTER_PATH, {"--metrics", ":70000"}, "--metrics :70000: PORT is a number"},
      {KESTRANE_EXPORTER_PATH,
       {"--metrics", "127.0.0.1:65536"},
       "--metrics 127.0.0.1:65536: PORT is a number"},
      {KESTRANE_EXPORTER_PATH, {"--metrics", "127.0.0.1:x"}, "PORT is a number"},
      {KESTRANE_EXPORTER_PATH, {}, "--metrics is required"},
      {KESTRANE_MQTT_PATH, {"--mqtt", "mqtt://127.0.0.1:70000"}, "PORT from 1 to 65535"},
      {KESTRANE_MQTT_PATH, {"--mqtt", "mqtt://127.0.0.1", "--metrics-rate", "1600"}, "--metrics-rate"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--daemon", "/tmp/kestrane-never-made.sock"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramEnd end = RunToItsEnd(c.program, args);
    EXPECT_EQ(end.exit_code, 2) << c.said << ": " << end.said;
    EXPECT_NE(end.said.find(c.said), std::string::npos) << end.said;
  }
}

// Where no daemon answers, the program says so and ends: there is nothing to serve.
TEST(FleetArguments, NoDaemonIsSaidAndEndsWithExit1) {
  const ProgramEnd end =
      RunToItsEnd(KESTRANE_EXPORTER_PATH, {"--daemon", "/tmp/kestrane-never-made.sock", "--metrics", "0"});
  EXPECT_EQ(end.exit_code, 1) << end.said;
  EXPECT_NE(end.said.find("no daemon runs (nothing listens at /tmp/kestrane-never-made.sock)"),
            std::string::npos)
      << end.said;
}

// Clients that send a request a byte at a time (each byte reset the time-out)
// are cut off at the whole request's deadline, so they cannot hold every
// connection of the endpoint for as long as they like.
TEST(Exporter, SlowClientsAreCutOffAtTheRequestsDeadline) {
  const Exporter exporter("rest", "private");
  const int port = MetricsPort(exporter);
  ASSERT_GT(port, 0) << exporter.Log();
  std::vector<int> slow;
  for (int i = 0; i < 8; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    send(fd, "GET /metrics HTTP/1.1\r\n", 23, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  size_t open = slow.size();
  while (open > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(14)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    open = 0;
    for (const int fd : slow) {
      char byte = 0;
      const bool closed = recv(fd, &byte, 1, MSG_DONTWAIT) == 0 || send(fd, "X", 1, MSG_NOSIGNAL) < 0;
      open += closed ? 0 : 1;
    }
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const int fd : slow) close(fd);
  EXPECT_EQ(open, 0u);
  EXPECT_GT(took, 9.0);  // not before their deadline
  EXPECT_NE(Get(port, "/metrics").find("HTTP/1.1 200 OK"), std::string::npos);
}

// Anything but a GET of /metrics is answered and forgotten; a request too
// large is refused; the endpoint and the local clients go on.
TEST(Exporter, BadRequestsDisturbNothing) {
  const Exporter exporter("rest", "private");
  const int port = MetricsPort(exporter);
  ASSERT_GT(port, 0) << exporter.Log();
  EXPECT_NE(
      Http(port, "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc")
          .find("HTTP/1.1 405"),
      std::string::npos);
  EXPECT_NE(Get(port, "/secret").find("HTTP/1.1 404"), std::string::npos);
  const std::string huge =
      "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n";
  EXPECT_EQ(Http(port, huge).find("HTTP/1.1 200"), std::string::npos);
  EXPECT_EQ(Http(port, "\x16\x03\x01garbage\r\n\r\n").find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(Get(port, "/metrics").find("HTTP/1.1 200 OK"), std::string::npos);
  const ToolRun get = RunTool({"get", "DEVID"}, exporter.ClientEnvironment());
  EXPECT_EQ(get.exit_code, 0) << get.err;
}

// The process that holds the bus faces no network: while the exporter
// listens and the MQTT publisher runs beside it, every TCP or UDP socket is
// theirs, none the daemon's.
TEST(Exporter, TheDaemonHoldsNoNetworkSocketWhileBothFleetProgramsRun) {
  const Exporter exporter("rest", "private");
  const int port = MetricsPort(exporter);
  ASSERT_GT(port, 0) << exporter.Log();
  const std::string folder = exporter.Daemon().Folder();
  ChildSpec spec;
  spec.argv = {KESTRANE_MQTT_PATH, "--daemon",           exporter.Daemon().SocketPath(),
               "--mqtt",           "mqtt://127.0.0.1:1", "--mqtt-queue",
               folder + "/queue"};
  const int log = open((folder + "/mqtt.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  spec.stderr_fd = log;
  spec.dies_with_test = true;
  const pid_t mqtt = SpawnChild(spec);
  close(log);
  ASSERT_GT(mqtt, 0);
  const auto said = [&] {
    std::ifstream in(folder + "/mqtt.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (int i = 0; i < 500 && said().find("subscribed at") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(said().find("subscribed at"), std::string::npos) << said();
  EXPECT_NE(Get(port, "/metrics").find("HTTP/1.1 200 OK"), std::string::npos);

  const std::set<std::string> network = NetworkSocketInodes();
  EXPECT_GE(Shared(SocketInodes(exporter.Pid()), network), 1u) << "the exporter's listening socket is seen";
  EXPECT_EQ(Shared(SocketInodes(exporter.Daemon().Pid()), network), 0u);
  kill(mqtt, SIGTERM);
  int status = 0;
  EXPECT_TRUE(WaitChild(mqtt, std::chrono::seconds(20), &status));
  EXPECT_EQ(ExitCode(status), 0) << said();
}

// A daemon that goes away takes the figures down, not the exporter: it
// subscribes again to the next daemon at that socket by itself.
TEST(Exporter, ADaemonGoneIsDownThenTheNextOneIsSubscribedTo) {
  Exporter exporter("rest", "private");
  const int port = MetricsPort(exporter);
  ASSERT_GT(port, 0) << exporter.Log();
  const auto metric = [&](const char* name) { return Metric(Get(port, "/metrics"), name); };
  ASSERT_TRUE(Eventually([&] { return metric("kestrane_gsensor_samples_total") > 0; })) << exporter.Log();
  EXPECT_EQ(exporter.Daemon().Stop(), 0);
  EXPECT_TRUE(Eventually([&] { return metric("kestrane_gsensor_up") == 0; })) << exporter.Log();
  EXPECT_NE(exporter.Log().find("went away; starting it again in 1 s"), std::string::npos) << exporter.Log();

  ChildSpec spec;
  spec.argv = {KESTRANE_DAEMON_PATH, "--socket", exporter.Daemon().SocketPath()};
  spec.env = {"XDG_RUNTIME_DIR=" + exporter.Daemon().Folder()};
  spec.stderr_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  spec.dies_with_test = true;
  const pid_t next = SpawnChild(spec);
  close(spec.stderr_fd);
  ASSERT_GT(next, 0);
  const double before = metric("kestrane_gsensor_samples_total");
  EXPECT_TRUE(Eventually([&] {
    return metric("kestrane_gsensor_up") == 1 && metric("kestrane_gsensor_samples_total") > before + 100;
  })) << exporter.Log();
  EXPECT_NE(exporter.Log().find("the capture runs again"), std::string::npos) << exporter.Log();
  kill(next, SIGTERM);
  int status = 0;
  EXPECT_TRUE(WaitChild(next, std::chrono::seconds(20), &status));
}
