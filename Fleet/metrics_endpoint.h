// SPDX-License-Identifier: MIT
// The daemon's Prometheus endpoint: GET /metrics over HTTP, served by
// libmicrohttpd inside the daemon's own loop (no thread of its own), so the
// metrics are read where they are made.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

namespace kestrane::fleet {

class MetricsEndpoint {
 public:
  // Listens at `address`: "PORT" (loopback), "HOST:PORT" or "[IPv6]:PORT",
  // HOST a numeric address or "localhost". nullptr with `why` when it cannot.
  static std::unique_ptr<MetricsEndpoint> Open(const std::string& address,
                                               std::function<std::string()> render, std::string* why);
  // Whether Open would take `address` as written (a usage error if not).
  static bool Check(const std::string& address, std::string* why);
  ~MetricsEndpoint();
  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // What the loop polls for reading; then Serve.
  int PollFd() const;
  // When a connection times out, if one can.
  std::optional<int> TimeoutMs() const;
  void Serve();
  // The address it listens at, as a scrape configuration names it.
  const std::string& Address() const { return address_; }

  // The body of one answer to GET /metrics.
  std::string Render() const { return render_(); }
  // A connection starts a request now (opened, or its last one answered),
  // or has closed (`from_now` false).
  void Track(MHD_Connection* connection, bool from_now);

 private:
  MetricsEndpoint(std::function<std::string()> render) : render_(std::move(render)) {}
  std::function<std::string()> render_;
  MHD_Daemon* daemon_ = nullptr;
  std::string address_;
  std::map<MHD_Connection*, uint64_t> deadlines_;  // when each request must have ended
};

}  // namespace kestrane::fleet
