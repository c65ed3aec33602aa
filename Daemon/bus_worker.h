// SPDX-License-Identifier: MIT
// The sensor's owner on a thread of its own: every bus transaction (the
// capture's drains, the events' polls, the clients' requests) runs there, so
// the serving loop never waits for the bus. Work goes in as jobs, in order;
// what comes of it comes back in the same order, told by a descriptor that
// turns readable. A drain takes a sample a transaction, and a waiting job
// goes between two of them while the FIFO has room.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_queue.h"
#include "daemon_protocol.h"
#include "sensor_owner.h"

namespace kestrane::daemon {

struct Job {
  enum class Kind { kJoin, kLeave, kRequest, kStatus };
  Kind kind;
  ClientId client = 0;
  std::string who{};                          // kJoin
  daemon_protocol::Request request{};         // kRequest
  std::map<ClientId, QueueFigures> queues{};  // kStatus
};

struct Done {
  enum class Kind { kReply, kStatus, kSamples, kEvents };
  Kind kind;
  ClientId client = 0;
  // kReply: the answer to `request`, and whether the client captures after it.
  daemon_protocol::Request request{};
  daemon_protocol::Reply reply{};
  bool captures = false;
  std::string status{};                                                // kStatus
  SensorOwner::Drained drained{};                                      // kSamples
  std::vector<std::pair<ClientId, daemon_protocol::Events>> events{};  // kEvents
};

class BusWorker {
 public:
  // Starts the thread, with every signal blocked on it: they are the serving loop's.
  explicit BusWorker(SensorOwner& owner);
  // Stops the thread; jobs not begun are left undone.
  ~BusWorker();
  BusWorker(const BusWorker&) = delete;
  BusWorker& operator=(const BusWorker&) = delete;

  void Post(Job job);
  // Readable while something is done and not taken: poll it, then Take.
  int Ready() const { return ready_fd_; }
  std::vector<Done> Take();

 private:
  void Loop();
  // Each runs with `lock` held, and lets it go for the bus.
  void RunJob(std::unique_lock<std::mutex>& lock);
  void Drain(std::unique_lock<std::mutex>& lock);
  void TellEvents(std::unique_lock<std::mutex>& lock);
  // With `lock` held: what is done, for the serving loop.
  void Tell(std::vector<Done> done);
  std::optional<std::chrono::microseconds> UntilDue() const;

  SensorOwner& owner_;
  int ready_fd_ = -1;
  std::mutex mutex_;  // guards the two queues and `stopping_`; the owner is the thread's alone
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<Done> done_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrane::daemon
