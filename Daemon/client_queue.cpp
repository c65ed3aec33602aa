// SPDX-License-Identifier: MIT
#include "client_queue.h"

namespace kestrane::daemon {

void ClientQueue::Push(std::shared_ptr<const SharedBatch> batch) {
  const auto& head = batch->head;
  if (head.first_n + head.count <= next_n_) return;  // before this client's first
  const uint64_t lost = head.first_n > next_n_ ? head.first_n - next_n_ : 0;
  next_n_ = head.first_n + head.count;
  samples_ += head.count;
  entries_.push_back({std::move(batch), lost, 0});
  while (samples_ > most_samples_ && entries_.size() > 1) {
    const Entry oldest = entries_.front();
    entries_.pop_front();
    const uint64_t count = oldest.batch->head.count;
    samples_ -= count;
    dropped_ += count;
    entries_.front().lost_before += oldest.lost_before + count;
    entries_.front().dropped += oldest.dropped + count;
  }
}

ClientQueue::Message ClientQueue::Front() const {
  const Entry& entry = entries_.front();
  Message message{entry.batch->head, entry.batch->xyz};
  message.head.lost_before = entry.lost_before;
  message.head.dropped = entry.dropped;
  return message;
}

void ClientQueue::Pop() {
  samples_ -= entries_.front().batch->head.count;
  entries_.pop_front();
}

}  // namespace kestrane::daemon
