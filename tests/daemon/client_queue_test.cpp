// SPDX-License-Identifier: MIT
// One client's queue: bounded, the oldest batches dropped first, and the
// batch after a drop telling exactly which samples went.
#include "client_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using kestrane::daemon::ClientQueue;
using kestrane::daemon::SharedBatch;
namespace protocol = kestrane::daemon_protocol;

namespace {

std::shared_ptr<const SharedBatch> Batch(uint64_t first_n, uint16_t count) {
  auto batch = std::make_shared<SharedBatch>();
  batch->head.first_n = first_n;
  batch->head.count = count;
  for (uint16_t i = 0; i < count; ++i)
    batch->xyz.insert(batch->xyz.end(), {static_cast<int16_t>(first_n + i), 0, 0});
  return batch;
}

struct Sent {
  uint64_t first_n, count, lost_before, dropped;
};

std::vector<Sent> Drain(ClientQueue& queue) {
  std::vector<Sent> sent;
  while (!queue.Empty()) {
    const ClientQueue::Message message = queue.Front();
    const protocol::Batch& head = message.head;
    EXPECT_EQ(message.xyz.size_bytes(), head.count * protocol::kSampleBytes);
    sent.push_back({head.first_n, head.count, head.lost_before, head.dropped});
    queue.Pop();
  }
  return sent;
}

}  // namespace

TEST(ClientQueue, DropsTheOldestAndTellsTheNextExactlyWhatWent) {
  struct Case {
    const char* name;
    uint64_t start_n;                                   // the client's first sample
    std::vector<std::pair<uint64_t, uint16_t>> pushed;  // batches: first_n, count
    std::vector<Sent> sent;
  };
  const Case cases[] = {
      {"within the bound", 0, {{0, 10}, {10, 10}}, {{0, 10, 0, 0}, {10, 10, 0, 0}}},
      {"one batch over",
       0,
       {{0, 10}, {10, 10}, {20, 10}, {30, 10}},
       {{10, 10, 10, 10}, {20, 10, 0, 0}, {30, 10, 0, 0}}},
      // The sensor's own loss (20..24 never made it) and the client's drop add up.
      {"a loss before a drop",
       0,
       {{0, 10}, {10, 10}, {25, 10}, {35, 10}, {45, 10}},
       {{25, 10, 25, 20}, {35, 10, 0, 0}, {45, 10, 0, 0}}},
      {"joined mid-run", 100, {{90, 10}, {100, 10}, {112, 10}}, {{100, 10, 0, 0}, {112, 10, 2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientQueue queue(30, c.start_n);
    for (const auto& [first_n, count] : c.pushed) queue.Push(Batch(first_n, count));
    const std::vector<Sent> sent = Drain(queue);
    ASSERT_EQ(sent.size(), c.sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].first_n, c.sent[i].first_n) << i;
      EXPECT_EQ(sent[i].count, c.sent[i].count) << i;
      EXPECT_EQ(sent[i].lost_before, c.sent[i].lost_before) << i;
      EXPECT_EQ(sent[i].dropped, c.sent[i].dropped) << i;
    }
  }
}
