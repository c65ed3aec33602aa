// SPDX-License-Identifier: MIT
// What waits to be sent to one client: batches of samples, shared by every
// subscriber, bounded per client so that nobody waits for a slow one. When
// the bound is passed the oldest batch goes, and the batch after it tells the
// client exactly which samples it missed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "daemon_protocol.h"

namespace kestrane::daemon {

// One run of consecutive samples from a drain, as every subscriber gets it.
struct SharedBatch {
  daemon_protocol::Batch head;  // count, first_n, times and scale; the loss fields are per client
  std::vector<int16_t> xyz;     // 3 * count
};

// What the status request tells of a client's queue.
struct QueueFigures {
  size_t queued_samples = 0;
  uint64_t dropped = 0;
};

class ClientQueue {
 public:
  // Holds at most `most_samples` (at least one batch); `next_n` is the first
  // sample the client is to get.
  ClientQueue(size_t most_samples, uint64_t next_n) : most_samples_(most_samples), next_n_(next_n) {}

  void Push(std::shared_ptr<const SharedBatch> batch);
  bool Empty() const { return entries_.empty(); }
  // The front batch as this client's message: its head, with this client's
  // loss fields, then the samples every subscriber shares (sent as they are,
  // not copied for each).
  struct Message {
    daemon_protocol::Batch head;
    std::span<const int16_t> xyz;
  };
  Message Front() const;
  void Pop();

  size_t Samples() const { return samples_; }
  // Samples dropped because the client fell behind, since it subscribed.
  uint64_t Dropped() const { return dropped_; }

 private:
  struct Entry {
    std::shared_ptr<const SharedBatch> batch;
    uint64_t lost_before = 0;
    uint64_t dropped = 0;
  };
  std::deque<Entry> entries_;
  size_t most_samples_;
  uint64_t next_n_;
  size_t samples_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace kestrane::daemon
