// SPDX-License-Identifier: MIT
// The live view's feed at 800 Hz on the simulated sensor in bus time, while
// the window's thread paints more slowly than the FIFO fills: the drain runs
// on a thread of its own, so nothing is lost. Alone (RUN_SERIAL): an 800 Hz
// capture keeps the bus two-thirds busy.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "adxl345.h"
#include "live_feed.h"
#include "piix4_smbus.h"

namespace {

using namespace kestrane::live;
namespace reg = kestrane::adxl345;

uint8_t RateCodeOf(double hz) {
  uint8_t code = 0;
  while (reg::OutputRateHz(code) < hz) ++code;
  return code;
}

TEST(LiveFeedAt800Hz, APaintSlowerThanTheFifoLosesNothing) {
#ifdef KESTRANE_SANITIZE
  GTEST_SKIP() << "the sanitizers' slowness is not a live view's";
#endif
  // 60 ms a paint: the FIFO holds 40 ms at 800 Hz.
  constexpr auto kPaint = std::chrono::milliseconds(60);
  constexpr auto kRun = std::chrono::seconds(10);
  SampleRing ring(20'000);
  LiveFeed feed(LibraryCalls{}, ring);
  ASSERT_EQ(feed.GetKind(), LiveFeed::Kind::kCapture);
  ASSERT_EQ(feed.Start(RateCodeOf(kestrane::piix4::kMostLosslessCaptureHz), 0), KESTRANE_OK);
  const auto end = std::chrono::steady_clock::now() + kRun;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(feed.Poll(0), KESTRANE_OK);
    std::this_thread::sleep_for(kPaint);
  }
  ASSERT_EQ(feed.Poll(0), KESTRANE_OK);
  EXPECT_EQ(feed.Lost(), 0u);
  EXPECT_GE(ring.Total(), 7'800u);  // 10 s at 800 Hz, less the last drain's
  EXPECT_EQ(feed.Stop(), KESTRANE_OK);
}

}  // namespace
