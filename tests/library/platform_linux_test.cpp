// SPDX-License-Identifier: MIT
// The real Linux sleep: it sleeps finely whatever the calling thread's timer
// slack, and leaves the thread's own slack as it found it.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <optional>
#include <thread>

#include "platform.h"

namespace {

namespace platform = kestrane::platform;

constexpr int kCallersSlackNs = 77'000;
constexpr int kFineSlackNs = 1000;

int Slack() { return prctl(PR_GET_TIMERSLACK); }

void SleepBriefly() { ASSERT_TRUE(platform::SleepUntilUs(platform::MonotonicUs() + 20)); }

// Each case on a thread of its own, so that no other test sees its slack.
template <typename Body>
void OnThreadWithSlack(unsigned long slack_ns, Body body) {
  std::thread([&] {
    prctl(PR_SET_TIMERSLACK, slack_ns);
    body();
  }).join();
}

TEST(FineSleepsTest, ASleepOutsideAnyCallPutsTheSlackBackAtOnce) {
  OnThreadWithSlack(kCallersSlackNs, [] {
    SleepBriefly();
    EXPECT_EQ(Slack(), kCallersSlackNs);
  });
}

TEST(FineSleepsTest, TheSlackStaysFineUntilTheOutermostCallEnds) {
  OnThreadWithSlack(kCallersSlackNs, [] {
    std::optional<platform::FineSleeps> call;
    call.emplace();
    EXPECT_EQ(Slack(), kCallersSlackNs) << "a call that does not sleep changes nothing";
    {
      const platform::FineSleeps nested;
      SleepBriefly();
      EXPECT_EQ(Slack(), kFineSlackNs);
    }
    EXPECT_EQ(Slack(), kFineSlackNs) << "the nested call put it back under the outer one";
    SleepBriefly();
    call.reset();
    EXPECT_EQ(Slack(), kCallersSlackNs);
  });
}

TEST(FineSleepsTest, AThreadWithAFinerSlackKeepsIt) {
  OnThreadWithSlack(500, [] {
    {
      const platform::FineSleeps call;
      SleepBriefly();
      EXPECT_EQ(Slack(), 500);
    }
    EXPECT_EQ(Slack(), 500);
  });
}

}  // namespace
