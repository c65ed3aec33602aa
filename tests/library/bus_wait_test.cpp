// SPDX-License-Identifier: MIT
// The library sleeps through the bus time of each transaction, as far as the
// lateness of its recent wakes allows, and polls only from there.
#include "bus_wait.h"

#include <thread>

#include "library_fixture.h"

using namespace kestrane::piix4;
using kestrane::bus_wait::WakeLateness;

namespace {

// Runs `body` on a thread of its own: each thread learns its own lateness,
// and a fresh one has learnt none.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread thread(body);
  thread.join();
}

}  // namespace

// Each case is a run of waits, each waking as late as given whenever it
// sleeps: what the thread learnt, and how many of the waits slept.
TEST(WakeLatenessTest, FollowsMostWakesAndForgetsTheRest) {
  struct Wait {
    uint64_t wait_us;
    int64_t late_us;
  };
  using Run = std::vector<Wait>;
  auto times = [](int n, Wait wait) { return Run(n, wait); };
  auto then = [](Run first, const Run& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  Run spread;
  for (int64_t us = 10; us < 42; ++us) spread.push_back({380, us});
  struct Case {
    const char* name;
    Run run;
    double share;
    uint64_t estimate_us;
    int sleeps;
    uint32_t measured_us = 0;  // at binding
  };
  const Case cases[] = {
      {"a thread that has not slept yet aims at the end", {}, 0.9, 0, 0},
      {"steady wakes", times(40, {88, 20}), 0.9, 20, 40},
      {"a few wakes the scheduler delayed do not count",
       then(times(29, {380, 20}), {{380, 8700}, {380, 9100}, {380, 12000}}), 0.9, 20, 32},
      {"newer wakes outweigh older ones", then(times(32, {380, 300}), times(40, {380, 25})), 0.9, 25, 72},
      {"a prompt wait aims before most wakes", spread, 0.9, 37, 32},
      {"an unhurried one before a quarter of them", spread, 0.25, 17, 32},
      {"earlier than asked is on time", times(3, {88, -5}), 0.9, 0, 3},
      // Five late wakes stop the byte waits' sleeps; the probes that follow
      // wake on time and bring them back.
      {"a burst of late wakes is soon forgotten",
       then(times(27, {88, 20}), then(times(5, {88, 900}), times(40, {88, 20}))), 0.9, 20, 72},
      // A timer a millisecond late stops them after the first few, and is
      // probed ever more rarely: 1, 2, 4 ... 64 waits apart in 200.
      {"a timer late every time is tried ever more rarely", times(200, {88, 1100}), 0.9, 1000, 5 + 7},
      // Measured so at binding, it is never slept on but by the rare probes:
      // 64 and 128 waits apart in 200 (Wine's timer lost an 800 Hz capture's
      // first samples to the first few sleeps).
      {"a timer measured a millisecond late at binding", times(200, {88, 1100}), 0.9, 1000, 2, 1000},
      {"a fine one measured so sleeps from the first wait", times(40, {88, 20}), 0.9, 20, 40, 20},
  };
  for (const auto& c : cases) {
    WakeLateness lateness(c.measured_us);
    int sleeps = 0;
    for (const Wait& wait : c.run) {
      if (lateness.EarlyBy(wait.wait_us, c.share)) {
        lateness.Woke(wait.late_us);
        ++sleeps;
      }
    }
    EXPECT_EQ(lateness.Estimate(c.share), c.estimate_us) << c.name;
    EXPECT_EQ(sleeps, c.sleeps) << c.name;
  }
}

// On a thread that has not slept yet, each sleep ends where the bus time
// does: 39 bit times for a byte read, 48 for a word read, and for the six
// bytes of the block read 38 up to the first byte and 9 for each after it.
// The fake's clock stands still while the library sleeps, so the polls after
// each sleep see what they would have seen without it.
TEST_F(LibraryTest, EachTransactionSleepsThroughItsBusTime) {
  struct Case {
    const char* name;
    bool block_read;
    std::function<int()> call;
    std::vector<int64_t> sleeps_us;
  };
  int16_t x = 0, y = 0, z = 0;
  uint8_t value = 0;
  const Case cases[] = {
      {"byte read", false, [&] { return G_Sensor_Read(0x00, &value); }, {390}},
      {"byte write", false, [&] { return G_Sensor_Write(0x2D, 0x08); }, {290}},
      {"word read", false, [&] { return G_Sensor_X_Axis(&x); }, {480}},
      {"block read of six", true, [&] { return G_Sensor_XYZ_Axes(&x, &y, &z); }, {380, 90, 90, 90, 90, 90}},
  };
  for (const auto& c : cases) {
    Fresh();
    if (c.block_read) {
      board().host_features = KESTRANE_HOST_I2C_BLOCK_READ;
      board().status = [](const fake::Board& b) -> uint16_t {
        return b.started_at ? kHostStatusByteDone | kHostStatusComplete : 0;
      };
    }
    Bind();
    board().sleeps_us.clear();
    int result = KESTRANE_REFUSED;
    OnFreshThread([&] { result = c.call(); });
    EXPECT_EQ(result, KESTRANE_OK) << c.name;
    EXPECT_EQ(board().sleeps_us, c.sleeps_us) << c.name;
  }
}
