// SPDX-License-Identifier: MIT
#include "metrics_endpoint.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "exposition.h"
#include "listen_address.h"
#include "monotonic.h"

namespace kestrane::fleet {

namespace {

// A scraper needs one connection; a few more leave room for a person with
// curl. A request larger than this (headers and all) is refused, slow ones
// are cut off: nothing outside can make the daemon hold much or wait.
constexpr unsigned kMostConnections = 8;
constexpr unsigned kConnectionTimeoutS = 10;
// A whole request, from its connection (or its last answer) to its end, may
// take this long: a byte now and then resets the time-out above, not this.
constexpr uint64_t kRequestDeadlineUs = 10'000'000;
constexpr size_t kConnectionMemoryBytes = 16 * 1024;
// Its turns from a connection shut to a new one accepted in its place: one
// reads the end, one closes the connection, one listens and accepts again.
constexpr int kTurnsToClose = 3;
constexpr const char* kOption = "--metrics";

MHD_Result Reply(MHD_Connection* connection, unsigned status, const std::string& body, const char* type) {
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  const MHD_Result result = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return result;
}

void OnConnection(void* self, MHD_Connection* connection, void** /*socket_context*/,
                  MHD_ConnectionNotificationCode code) {
  static_cast<MetricsEndpoint*>(self)->Track(connection, code == MHD_CONNECTION_NOTIFY_STARTED);
}

void OnCompleted(void* self, MHD_Connection* connection, void** /*state*/,
                 MHD_RequestTerminationCode /*why*/) {
  static_cast<MetricsEndpoint*>(self)->Track(connection, true);  // the next request's time starts now
}

MHD_Result Answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*upload*/, size_t* upload_size, void** /*state*/) {
  constexpr const char* kText = "text/plain; charset=utf-8";
  // A body is never wanted: one sent is refused, not read.
  if (*upload_size != 0) return MHD_NO;
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
    return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n", kText);
  if (std::strcmp(url, "/metrics") != 0)
    return Reply(connection, MHD_HTTP_NOT_FOUND, "see /metrics\n", kText);
  return Reply(connection, MHD_HTTP_OK, static_cast<const MetricsEndpoint*>(self)->Render(),
               kExpositionContentType);
}

}  // namespace

bool MetricsEndpoint::Check(const std::string& address, std::string* why) {
  sockaddr_storage where{};
  return ResolveListenAddress(kOption, address, &where, why);
}

std::unique_ptr<MetricsEndpoint> MetricsEndpoint::Open(const std::string& address,
                                                       std::function<std::string()> render,
                                                       std::string* why) {
  sockaddr_storage where{};
  if (!ResolveListenAddress(kOption, address, &where, why)) return nullptr;
  std::unique_ptr<MetricsEndpoint> endpoint(new MetricsEndpoint(std::move(render)));
  const unsigned flags = MHD_USE_EPOLL | (where.ss_family == AF_INET6 ? MHD_USE_IPv6 : 0);
  endpoint->daemon_ =
      MHD_start_daemon(flags, 0, nullptr, nullptr, &Answer, endpoint.get(), MHD_OPTION_SOCK_ADDR,
                       reinterpret_cast<sockaddr*>(&where), MHD_OPTION_CONNECTION_LIMIT, kMostConnections,
                       MHD_OPTION_CONNECTION_TIMEOUT, kConnectionTimeoutS, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                       kConnectionMemoryBytes, MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, endpoint.get(),
                       MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, endpoint.get(), MHD_OPTION_END);
  if (endpoint->daemon_ == nullptr) {
    *why = std::string(kOption) + " " + address +
           ": cannot listen there (in use, or not an address of this machine)";
    return nullptr;
  }
  // Port 0 is one the system chose.
  if (const MHD_DaemonInfo* bound = MHD_get_daemon_info(endpoint->daemon_, MHD_DAEMON_INFO_BIND_PORT)) {
    auto* port = where.ss_family == AF_INET6 ? &reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                             : &reinterpret_cast<sockaddr_in*>(&where)->sin_port;
    *port = htons(bound->port);
  }
  endpoint->address_ = AddressText(where);
  return endpoint;
}

MetricsEndpoint::~MetricsEndpoint() {
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
}

int MetricsEndpoint::PollFd() const {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  return info != nullptr ? info->epoll_fd : -1;
}

void MetricsEndpoint::Track(MHD_Connection* connection, bool from_now) {
  if (from_now) {
    deadlines_[connection] = NowUs() + kRequestDeadlineUs;
  } else {
    deadlines_.erase(connection);
  }
}

std::optional<int> MetricsEndpoint::TimeoutMs() const {
  MHD_UNSIGNED_LONG_LONG timeout = 0;
  std::optional<uint64_t> ms;
  if (MHD_get_timeout(daemon_, &timeout) == MHD_YES) ms = std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 60'000);
  const uint64_t now = NowUs();
  for (const auto& [connection, deadline] : deadlines_) {
    const uint64_t left_ms = deadline > now ? (deadline - now + 999) / 1000 : 0;
    ms = std::min(ms.value_or(left_ms), left_ms);
  }
  if (!ms) return std::nullopt;
  return static_cast<int>(*ms);
}

void MetricsEndpoint::Serve() {
  MHD_run(daemon_);
  // A client past its request's deadline is cut off: its socket shut. At the
  // connection limit, libmicrohttpd closes it and listens again only over
  // its next few turns, and its time-out does not ask for them: they are
  // taken at once, for nothing else may wake the loop before a new client
  // needs the place the old one held.
  const uint64_t now = NowUs();
  bool shut = false;
  for (auto& [connection, deadline] : deadlines_) {
    if (deadline > now) continue;
    if (const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
      shut = shutdown(info->connect_fd, SHUT_RDWR) == 0 || shut;
    deadline = UINT64_MAX;  // shut once
  }
  for (int turn = 0; shut && turn < kTurnsToClose; ++turn) MHD_run(daemon_);
}

}  // namespace kestrane::fleet
