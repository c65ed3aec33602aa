// SPDX-License-Identifier: MIT
#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "daemon_log.h"
#include "daemon_socket.h"
#include "monotonic.h"

namespace kestrane::daemon {

namespace protocol = kestrane::daemon_protocol;
namespace socket = kestrane::daemon_socket;

namespace {

// The kernel's own buffer for a client is kept small, so that what a slow
// client is owed waits in its queue, where the bound and the gap count hold.
constexpr int kSocketBufferBytes = 32 * 1024;
// A client that sends requests without reading the replies is not one.
constexpr size_t kMostUnreadReplies = 64;
// Requests taken from one client per turn, so that one cannot starve the rest.
constexpr int kRequestsPerTurn = 16;
// How long the listening socket is left after a failed accept.
constexpr uint64_t kAcceptBackOffUs = 100'000;

template <protocol::Message T>
std::vector<unsigned char> Bytes(const T& message) {
  std::vector<unsigned char> bytes(sizeof message);
  std::memcpy(bytes.data(), &message, sizeof message);
  return bytes;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

std::string RateText(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", hz);
  return text;
}

std::string Version(uint16_t major, uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

Server::Server(int listening, SensorOwner& owner, ServerOptions options, std::ostream& log)
    : listening_(listening),
      options_(std::move(options)),
      log_(log),
      idle_since_us_(NowUs()),
      reserve_fd_(open("/dev/null", O_RDONLY | O_CLOEXEC)),
      bus_(owner) {}

Server::~Server() {
  for (auto& [id, connection] : connections_) close(connection.fd);
  if (reserve_fd_ >= 0) close(reserve_fd_);
}

void Server::Drop(ClientId id, const std::string& why) {
  auto& connection = connections_.at(id);
  if (connection.fd < 0) return;
  if (!why.empty()) Say(log_, connection.who + ": " + why);
  if (connection.welcomed) bus_.Post({.kind = Job::Kind::kLeave, .client = id});
  close(connection.fd);
  connection.fd = -1;
  dropped_.push_back(id);
}

bool Server::AcceptAtTheLimit() {
  if (reserve_fd_ < 0) return false;
  close(reserve_fd_);
  const int fd = accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) {
    protocol::Welcome welcome;
    welcome.daemon_pid = static_cast<uint32_t>(getpid());
    std::string("kestrane-gsensord has run out of descriptors: try again later")
        .copy(welcome.text, sizeof welcome.text - 1);
    socket::Send(fd, welcome, false);
    close(fd);
    ++refused_untold_;
  }
  // Taken again once the connection's descriptor is given back: before, the
  // connection had the only one free.
  reserve_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fd >= 0;
}

void Server::Accept() {
  const int fd = accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    const int cause = errno;
    // Gone before it was taken, or nothing there after all: nothing to say.
    if (cause == EAGAIN || cause == EWOULDBLOCK || cause == EINTR || cause == ECONNABORTED) return;
    if ((cause == EMFILE || cause == ENFILE) && AcceptAtTheLimit()) return;
    // What waits stays waiting, and the socket readable: the loop leaves it
    // a while rather than spin on it, and says why once for each cause.
    accept_again_us_ = NowUs() + kAcceptBackOffUs;
    if (cause != accept_failed_with_) {
      Say(log_, std::string("cannot take a new client: ") + std::strerror(cause) + "; trying again every " +
                    std::to_string(kAcceptBackOffUs / kUsPerMs) + " ms");
      accept_failed_with_ = cause;
    }
    return;
  }
  accept_failed_with_ = 0;
  uid_t uid = 0;
  pid_t pid = 0;
  const ClientId id = next_id_++;
  Connection& connection = connections_[id];
  connection.fd = fd;
  connection.accepted_us = NowUs();
  if (!socket::PeerUid(fd, &uid, &pid)) {
    connection.who = "a client";
    Drop(id, "dropped: its credentials cannot be read");
    return;
  }
  connection.uid = uid;
  connection.who = "pid " + std::to_string(pid);
  size_t same_user = 0;
  for (const auto& [other, c] : connections_) same_user += c.fd >= 0 && c.uid == uid ? 1 : 0;
  const size_t served = connections_.size() - dropped_.size();
  if (served > options_.most_connections || same_user > options_.most_per_user) {
    // Told in the hello's answer; said in the log once the flood has passed.
    connection.refusal =
        "kestrane-gsensord serves " +
        std::to_string(served > options_.most_connections ? options_.most_connections
                                                          : options_.most_per_user) +
        (served > options_.most_connections ? " connections at most" : " connections of one user at most") +
        ": close some, or try again later";
    connection.over_limit = true;
    return;
  }
  if (refused_untold_ > 0) {
    Say(log_, std::to_string(refused_untold_) + " connections were refused past a limit");
    refused_untold_ = 0;
  }
  // The socket's folder and mode already keep others out; the kernel's
  // record of the peer says so again wherever the socket was put.
  const bool admitted = uid == geteuid() || uid == 0 ||
                        (options_.admitted_group && socket::PeerInGroup(fd, *options_.admitted_group));
  if (!admitted) {
    const passwd* entry = getpwuid(uid);
    const std::string user = entry != nullptr ? entry->pw_name : std::to_string(uid);
    if (options_.admitted_group) {
      const std::string group = socket::GroupName(*options_.admitted_group);
      connection.refusal = "user " + user + " is not in the group " + group +
                           ", which this daemon serves: 'sudo adduser " + user + " " + group +
                           "', then log in again";
    } else {
      connection.refusal = "user " + user + " is not this daemon's user";
    }
  }
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
}

void Server::Welcome(ClientId id, const unsigned char* bytes, size_t size) {
  Connection& connection = connections_.at(id);
  const auto hello = protocol::Decode<protocol::Hello>(bytes, size);
  if (!hello || hello->magic != protocol::kMagic) {
    Drop(id, "dropped: it sent no hello (" + std::to_string(size) + " bytes of something else)");
    return;
  }
  std::string program(hello->program, strnlen(hello->program, sizeof hello->program));
  std::replace_if(
      program.begin(), program.end(), [](char c) { return c < ' ' || c > '~'; }, '?');
  connection.who = (program.empty() ? "a client" : program) + " (" + connection.who + ")";
  protocol::Welcome welcome;
  welcome.daemon_pid = static_cast<uint32_t>(getpid());
  options_.sensor.copy(welcome.sensor, sizeof welcome.sensor - 1);
  // A newer minor only adds to the protocol, so an older client is served.
  const bool understood = hello->major == protocol::kMajor && hello->minor <= protocol::kMinor;
  if (!understood || !connection.refusal.empty()) {
    const std::string line = !connection.refusal.empty()
                                 ? connection.refusal
                                 : "kestrane-gsensord speaks protocol " +
                                       Version(protocol::kMajor, protocol::kMinor) + ", the client " +
                                       Version(hello->major, hello->minor) +
                                       ": use a library and daemon of one release";
    line.copy(welcome.text, sizeof welcome.text - 1);
    socket::Send(connection.fd, welcome, false);
    if (connection.over_limit) {
      ++refused_untold_;
      Drop(id, "");
    } else {
      Drop(id, "refused: " + line);
    }
    return;
  }
  welcome.accepted = 1;
  connection.welcomed = true;
  connection.outbox.push_back(Bytes(welcome));
  bus_.Post({.kind = Job::Kind::kJoin, .client = id, .who = connection.who});
  Say(log_, connection.who + ": joined");
}

void Server::Handle(ClientId id, const unsigned char* bytes, size_t size) {
  Connection& connection = connections_.at(id);
  if (!connection.welcomed) {
    Welcome(id, bytes, size);
    return;
  }
  const auto request = protocol::Decode<protocol::Request>(bytes, size);
  if (!request || size != sizeof *request) {
    Drop(id, "dropped: it sent garbage (" + std::to_string(size) + " bytes that are no request)");
    return;
  }
  if (connection.outbox.size() + connection.asked >= kMostUnreadReplies) {
    Drop(id, "dropped: it does not read its replies");
    return;
  }
  ++connection.asked;
  if (request->op == protocol::Op::kStatus) {
    std::map<ClientId, QueueFigures> figures;
    for (const auto& [other, c] : connections_) {
      if (c.queue) figures[other] = {c.queue->Samples(), c.queue->Dropped()};
    }
    bus_.Post({.kind = Job::Kind::kStatus, .client = id, .queues = std::move(figures)});
    return;
  }
  bus_.Post({.kind = Job::Kind::kRequest, .client = id, .request = *request});
}

void Server::Answer(const Done& done) {
  const auto found = connections_.find(done.client);
  if (found == connections_.end() || found->second.fd < 0) return;  // gone meanwhile
  Connection& connection = found->second;
  --connection.asked;
  if (done.kind == Done::Kind::kStatus) {
    std::vector<unsigned char> message(sizeof(protocol::Head) + done.status.size());
    const protocol::Head head{protocol::Type::kStatusText, 0};
    std::memcpy(message.data(), &head, sizeof head);
    std::memcpy(message.data() + sizeof head, done.status.data(), done.status.size());
    connection.outbox.push_back(std::move(message));
    return;
  }
  const protocol::Request& request = done.request;
  const protocol::Reply& reply = done.reply;
  const double rate_hz = kestrane::adxl345::OutputRateHz(request.rate & kestrane::adxl345::kBwRateRateMask);
  if (reply.result == KESTRANE_BUSY) {
    Say(log_, connection.who + ": refused as busy: " +
                  std::string(reply.holder, strnlen(reply.holder, sizeof reply.holder)));
  } else if (reply.result == KESTRANE_OK && request.op == protocol::Op::kCaptureStart) {
    Say(log_, connection.who + ": captures at " + RateText(rate_hz) + " Hz, " +
                  std::to_string(request.range_g) + " g");
  } else if (reply.result == KESTRANE_OK && request.op == protocol::Op::kEventsStart) {
    Say(log_, connection.who + ": watches the events");
  }
  if (request.op == protocol::Op::kCaptureStart && reply.result == KESTRANE_OK) {
    // A capture joined runs at the rate asked: anything else is refused.
    const auto most = static_cast<size_t>(options_.queue_seconds * rate_hz);
    connection.queue.emplace(std::max(most, protocol::kMostBatchSamples), reply.first_n);
  }
  if (!done.captures) connection.queue.reset();
  connection.outbox.push_back(Bytes(reply));
}

void Server::TakeDone() {
  for (const Done& done : bus_.Take()) {
    switch (done.kind) {
      case Done::Kind::kReply:
      case Done::Kind::kStatus:
        Answer(done);
        break;
      case Done::Kind::kSamples:
        Deliver(done.drained);
        break;
      case Done::Kind::kEvents:
        TellEvents(done.events);
        break;
    }
  }
}

void Server::Receive(ClientId id) {
  unsigned char buffer[protocol::kLargestMessage];
  for (int turn = 0; turn < kRequestsPerTurn && connections_.at(id).fd >= 0; ++turn) {
    const ssize_t got = recv(connections_.at(id).fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      Drop(id, got == 0 ? "left" : std::string("gone: ") + std::strerror(errno));
      return;
    }
    if (static_cast<size_t>(got) > sizeof buffer) {
      Drop(id, "dropped: it sent garbage (a message of " + std::to_string(got) + " bytes)");
      return;
    }
    Handle(id, buffer, static_cast<size_t>(got));
  }
}

// Replies first, then samples, then events, each as far as the socket takes them.
void Server::Flush(ClientId id) {
  Connection& connection = connections_.at(id);
  const auto sent = [&](bool done) {
    if (done) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Drop(id, std::string("gone: ") + std::strerror(errno));
    return false;
  };
  const auto send = [&](const std::vector<unsigned char>& message) {
    return sent(socket::Send(connection.fd, message.data(), message.size(), false));
  };
  while (!connection.outbox.empty()) {
    if (!send(connection.outbox.front())) return;
    connection.outbox.pop_front();
  }
  // The samples before the events: a client that captures finds an event's samples before it.
  while (connection.queue && !connection.queue->Empty()) {
    const ClientQueue::Message batch = connection.queue->Front();
    if (!sent(socket::Send(connection.fd, &batch.head, sizeof batch.head, batch.xyz.data(),
                           batch.xyz.size_bytes(), false)))
      return;
    connection.queue->Pop();
  }
  if (connection.events) {
    if (!send(Bytes(*connection.events))) return;
    connection.events.reset();
  }
}

void Server::Deliver(const SensorOwner::Drained& drained) {
  for (auto& [id, connection] : connections_) {
    if (!connection.queue || connection.fd < 0) continue;
    for (const auto& batch : drained.batches) connection.queue->Push(batch);
    if (drained.ended) {
      protocol::CaptureEnded ended;
      ended.result = *drained.ended;
      connection.outbox.push_back(Bytes(ended));
    }
  }
  if (drained.ended) Say(log_, "the capture stopped with result " + std::to_string(*drained.ended));
}

void Server::TellEvents(const std::vector<std::pair<ClientId, protocol::Events>>& events) {
  for (const auto& [id, told] : events) {
    const auto found = connections_.find(id);
    if (found == connections_.end() || found->second.fd < 0) continue;
    auto& pending = found->second.events;
    if (pending) {
      pending->bits |= told.bits;
    } else {
      pending = told;
    }
  }
}

namespace {

uint64_t HelloDeadlineUs(uint64_t accepted_us, double deadline_s) {
  return accepted_us + static_cast<uint64_t>(deadline_s * kUsPerSecond);
}

}  // namespace

std::optional<uint64_t> Server::NextHelloDeadlineUs() const {
  std::optional<uint64_t> next;
  for (const auto& [id, c] : connections_) {
    if (c.fd < 0 || c.welcomed) continue;
    const uint64_t due = HelloDeadlineUs(c.accepted_us, options_.hello_deadline_s);
    next = std::min(next.value_or(due), due);
  }
  return next;
}

// A connection that says nothing holds a descriptor and a place for nothing.
void Server::DropSilent(uint64_t now) {
  for (auto& [id, c] : connections_) {
    if (c.fd < 0 || c.welcomed || now < HelloDeadlineUs(c.accepted_us, options_.hello_deadline_s)) continue;
    if (c.over_limit) {
      ++refused_untold_;
      Drop(id, "");
    } else {
      Drop(id, "dropped: it said no hello within " + Seconds(options_.hello_deadline_s));
    }
  }
}

std::optional<int> Server::TimeoutMs() const {
  std::optional<uint64_t> due = NextHelloDeadlineUs();
  // Only while it lasts: a back-off gone by would make every wait a spin.
  if (accept_again_us_ > NowUs()) due = std::min(due.value_or(accept_again_us_), accept_again_us_);
  if (options_.idle_exit_s > 0 && connections_.empty()) {
    const auto idle_end = idle_since_us_ + static_cast<uint64_t>(options_.idle_exit_s * kUsPerSecond);
    due = due ? std::min(*due, idle_end) : idle_end;
  }
  if (!due) return std::nullopt;
  const uint64_t now = NowUs();
  return *due <= now ? 0 : static_cast<int>((*due - now + kUsPerMs - 1) / kUsPerMs);
}

bool Server::Run(const volatile sig_atomic_t& stop, const sigset_t& while_waiting) {
  std::vector<pollfd> polled;
  std::vector<ClientId> ids;
  while (stop == 0) {
    const bool accepting = NowUs() >= accept_again_us_;
    polled.assign({{listening_, static_cast<short>(accepting ? POLLIN : 0), 0}, {bus_.Ready(), POLLIN, 0}});
    ids.assign(2, 0);
    for (const auto& [id, connection] : connections_) {
      const bool owed =
          !connection.outbox.empty() || connection.events || (connection.queue && !connection.queue->Empty());
      polled.push_back({connection.fd, static_cast<short>(POLLIN | (owed ? POLLOUT : 0)), 0});
      ids.push_back(id);
    }
    const std::optional<int> timeout_ms = TimeoutMs();
    timespec timeout{};
    if (timeout_ms) timeout = {*timeout_ms / 1000, (*timeout_ms % 1000) * 1'000'000L};
    const int ready = ppoll(polled.data(), polled.size(), timeout_ms ? &timeout : nullptr, &while_waiting);
    if (ready < 0 && errno != EINTR) {
      Say(log_, std::string("cannot wait for clients: ") + std::strerror(errno));
      return false;
    }
    const uint64_t now = NowUs();
    if (ready > 0 && (polled[1].revents & POLLIN)) TakeDone();
    for (size_t i = 2; ready > 0 && i < polled.size(); ++i) {
      if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Receive(ids[i]);
    }
    if (ready > 0 && (polled[0].revents & POLLIN)) Accept();
    DropSilent(now);
    for (auto& [id, connection] : connections_) {
      if (connection.fd >= 0) Flush(id);
    }
    for (const ClientId id : dropped_) connections_.erase(id);
    dropped_.clear();
    if (!connections_.empty()) {
      idle_since_us_ = now;
    } else if (options_.idle_exit_s > 0 &&
               now - idle_since_us_ >= static_cast<uint64_t>(options_.idle_exit_s * kUsPerSecond)) {
      Say(log_, "no client for " + Seconds(options_.idle_exit_s) + ": exiting");
      return true;
    }
  }
  return true;
}

}  // namespace kestrane::daemon
