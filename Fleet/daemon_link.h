// SPDX-License-Identifier: MIT
// The daemon as a fleet program reaches it: an ordinary client of its socket,
// with no right to the bus. Requests are answered in order; what the daemon
// pushes meanwhile (batches, events, the end of a capture) goes to the
// program's handlers as it comes, while a reply is awaited too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "daemon_protocol.h"

namespace kestrane::fleet {

class DaemonLink {
 public:
  struct Handlers {
    std::function<void(const daemon_protocol::Batch&, std::span<const int16_t> xyz)> batch;
    std::function<void(const daemon_protocol::Events&)> events;
    std::function<void(int result)> capture_ended;
  };
  // A daemon answers between two drains of the FIFO; one that takes longer
  // than this is stuck, and the link is given up.
  static constexpr int kReplyTimeoutMs = 2000;

  // Connects to the daemon at `path` and says hello as `program`; nullptr
  // with `why` when nobody answers there or it refuses.
  static std::unique_ptr<DaemonLink> Connect(const std::string& path, const char* program, Handlers handlers,
                                             std::string* why);
  ~DaemonLink();
  DaemonLink(const DaemonLink&) = delete;
  DaemonLink& operator=(const DaemonLink&) = delete;

  // What the program's loop polls for reading; then Pump.
  int Fd() const { return fd_; }
  // The answer to one request; nullopt when the daemon went away or did not
  // answer in time, after which the link is of no use.
  std::optional<daemon_protocol::Reply> Ask(const daemon_protocol::Request& request);
  // Hands on whatever the daemon has pushed, without waiting; false when it has gone.
  bool Pump();
  // A request went unanswered, or the daemon hung up: a new link is needed.
  bool Broken() const { return broken_; }
  const std::string& Path() const { return path_; }
  uint32_t DaemonPid() const { return daemon_pid_; }

 private:
  enum class Got { kNothing, kGone, kPushed, kReply };
  DaemonLink(int fd, std::string path, uint32_t daemon_pid, Handlers handlers)
      : fd_(fd), path_(std::move(path)), daemon_pid_(daemon_pid), handlers_(std::move(handlers)) {}
  Got ReceiveOne(int timeout_ms, daemon_protocol::Reply* reply);

  int fd_;
  std::string path_;
  uint32_t daemon_pid_;
  Handlers handlers_;
  std::vector<int16_t> xyz_;  // a batch's samples, aligned
  bool broken_ = false;
};

}  // namespace kestrane::fleet
