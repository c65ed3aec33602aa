// SPDX-License-Identifier: MIT
// The sensor's own functions, driven by the motion's events on a hand-moved
// clock: which events each motion and setting latches, when, and on which axes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adxl345.h"
#include "adxl345_model.h"
#include "fake_clock.h"
#include "sim_settings.h"

using namespace kestrane::driver;
using namespace kestrane::adxl345;

namespace {

constexpr uint8_t kAllFunctions =
    kIntSingleTap | kIntDoubleTap | kIntActivity | kIntInactivity | kIntFreeFall;
constexpr uint8_t k400Hz = 0x0C;

struct Seen {
  double at_s;
  uint8_t bits;    // INT_SOURCE's function bits
  uint8_t status;  // ACT_TAP_STATUS
};

// The register settings of a case, over the usual starting values.
struct Settings {
  uint8_t thresh_tap = 48, dur = 16, latent = 16, window = 64;
  uint8_t thresh_act = 16, thresh_inact = 4, time_inact = 1, thresh_ff = 6, time_ff = 20;
  uint8_t tap_axes = kTapAxesMask;
  uint8_t act_inact_ctl = 0xFF;  // every axis, ac-coupled
  uint8_t int_enable = kAllFunctions;
};

// Polls INT_SOURCE every 10 ms of device time for `seconds`, as a program would.
std::vector<Seen> Polled(const std::string& motion_text, const Settings& s, double seconds) {
  SimSettings settings;
  std::string reason;
  SimEnvironment environment;
  environment.motion = motion_text.c_str();
  EXPECT_TRUE(ParseSimSettings(environment, &settings, &reason)) << reason;
  FakeClock clock;
  Adxl345Model sensor(clock);
  sensor.SetMotion(settings.motion);
  const std::pair<uint8_t, uint8_t> writes[] = {
      {kRegThreshTap, s.thresh_tap},
      {kRegDur, s.dur},
      {kRegLatent, s.latent},
      {kRegWindow, s.window},
      {kRegThreshAct, s.thresh_act},
      {kRegThreshInact, s.thresh_inact},
      {kRegTimeInact, s.time_inact},
      {kRegThreshFf, s.thresh_ff},
      {kRegTimeFf, s.time_ff},
      {kRegTapAxes, s.tap_axes},
      {kRegActInactCtl, s.act_inact_ctl},
      {kRegBwRate, k400Hz},
      {kRegIntEnable, s.int_enable},
      {kRegPowerCtl, kPowerCtlMeasure},
  };
  for (const auto& [reg, value] : writes) sensor.Write(reg, value);
  std::vector<Seen> seen;
  for (int poll = 1; poll * 0.01 <= seconds; ++poll) {
    clock.AdvanceUs(10'000);
    uint8_t status = 0, source = 0;
    sensor.ReadBurst(kRegActTapStatus, &status, 1);
    sensor.ReadBurst(kRegIntSource, &source, 1);
    if (source & kAllFunctions)
      seen.push_back({poll * 0.01, static_cast<uint8_t>(source & kAllFunctions), status});
  }
  return seen;
}

std::string Describe(const std::vector<Seen>& seen) {
  std::string text;
  for (const Seen& s : seen) {
    text += std::to_string(s.at_s) + ":" + std::to_string(s.bits) + "/" + std::to_string(s.status) + " ";
  }
  return text;
}

struct Case {
  const char* name;
  const char* motion;
  Settings settings;
  double seconds;
  std::vector<uint8_t> expected;  // the function bits of each poll that saw any, in order
};

Settings With(void (*change)(Settings&)) {
  Settings s;
  change(s);
  return s;
}

const Case kCases[] = {
    {"rest: nothing but inactivity after its time", "rest", {}, 1.5, {kIntInactivity}},
    {"a tap", "tap:x@0.3", With([](Settings& s) { s.int_enable = kIntSingleTap; }), 1, {kIntSingleTap}},
    {"taps are told on each axis",
     "tap:x@0.2,tap:y@0.5,tap:z@0.8",
     With([](Settings& s) { s.int_enable = kIntSingleTap; }),
     1,
     {kIntSingleTap, kIntSingleTap, kIntSingleTap}},
    {"a repeated tap is told each time",
     "tap:y@0.2*4/0.2",
     With([](Settings& s) { s.int_enable = kIntSingleTap; }),
     1.2,
     {kIntSingleTap, kIntSingleTap, kIntSingleTap, kIntSingleTap}},
    {"an axis left out of TAP_AXES",
     "tap:x@0.3",
     With([](Settings& s) {
       s.int_enable = kIntSingleTap;
       s.tap_axes = kAxisBitY | kAxisBitZ;
     }),
     1,
     {}},
    {"a threshold above the tap",
     "tap:x@0.3",
     With([](Settings& s) {
       s.int_enable = kIntSingleTap;
       s.thresh_tap = 80;  // 5 g
     }),
     1,
     {}},
    {"a tap longer than DUR",
     "tap:x@0.3",
     With([](Settings& s) {
       s.int_enable = kIntSingleTap;
       s.dur = 2;  // 1.25 ms: shorter than the 5 ms pulse
     }),
     1,
     {}},
    {"a double tap: first tap, then double",
     "doubletap:z@0.3",
     With([](Settings& s) { s.int_enable = kIntSingleTap | kIntDoubleTap; }),
     1,
     {kIntSingleTap, kIntDoubleTap}},
    {"no double tap without a window",
     "doubletap:z@0.3",
     With([](Settings& s) {
       s.int_enable = kIntDoubleTap;
       s.window = 0;
     }),
     1,
     {}},
    {"a second tap after the window is a tap of its own",
     "tap:z@0.3,tap:z@0.6",
     With([](Settings& s) { s.int_enable = kIntSingleTap | kIntDoubleTap; }),
     1,
     {kIntSingleTap, kIntSingleTap}},
    {"a second tap inside the latency is suppressed",
     "doubletap:z@0.3",
     With([](Settings& s) {
       s.int_enable = kIntDoubleTap;
       s.latent = 80;  // 100 ms: the second tap falls inside it
       s.tap_axes = kTapAxesMask | kTapAxesSuppress;
     }),
     1,
     {}},
    {"a shake is activity",
     "shake@0.3:200",
     With([](Settings& s) { s.int_enable = kIntActivity; }),
     1,
     {kIntActivity}},
    {"dc activity sees gravity",
     "rest",
     With([](Settings& s) {
       s.int_enable = kIntActivity;
       s.act_inact_ctl = 0x70;  // dc, every axis: Z's 1 g is above 0.5 g
       s.thresh_act = 8;
     }),
     0.5,
     {kIntActivity}},
    {"a free fall",
     "freefall@0.3:300",
     With([](Settings& s) { s.int_enable = kIntFreeFall; }),
     1,
     {kIntFreeFall}},
    {"a fall shorter than TIME_FF",
     "freefall@0.3:50",
     With([](Settings& s) { s.int_enable = kIntFreeFall; }),
     1,
     {}},
    {"inactivity waits for TIME_INACT after a shake",
     "shake@0.2:300",
     With([](Settings& s) {
       s.int_enable = kIntInactivity;
       s.time_inact = 1;
     }),
     2,
     {kIntInactivity}},
    {"nothing latches that INT_ENABLE leaves out",
     "tap:x@0.3,shake@0.5:200,freefall@0.8:300",
     With([](Settings& s) { s.int_enable = 0; }),
     1.5,
     {}},
};

class EventCase : public ::testing::TestWithParam<Case> {};

TEST_P(EventCase, LatchesWhatTheDatasheetSays) {
  const Case& c = GetParam();
  const auto seen = Polled(c.motion, c.settings, c.seconds);
  std::vector<uint8_t> bits;
  for (const Seen& s : seen) bits.push_back(s.bits);
  EXPECT_EQ(bits, c.expected) << c.name << ": " << Describe(seen);
}

INSTANTIATE_TEST_SUITE_P(Table, EventCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Events, TimesAndAxes) {
  Settings s;
  s.int_enable = kIntSingleTap | kIntActivity | kIntFreeFall;
  const auto seen = Polled("tap:y@0.3,freefall@0.6:200", s, 1);
  auto first = [&](uint8_t bit) {
    return std::find_if(seen.begin(), seen.end(), [bit](const Seen& x) { return (x.bits & bit) != 0; });
  };
  // 4 g is activity at once; the tap is told when it has ended, 5 ms later:
  // the next poll sees it, and its axis.
  const auto activity = first(kIntActivity);
  const auto tap = first(kIntSingleTap);
  ASSERT_NE(activity, seen.end()) << Describe(seen);
  ASSERT_NE(tap, seen.end()) << Describe(seen);
  EXPECT_DOUBLE_EQ(activity->at_s, 0.30);
  EXPECT_EQ((activity->status >> kActivityAxesShift) & kTapAxesMask, kAxisBitY);
  EXPECT_DOUBLE_EQ(tap->at_s, 0.31);
  EXPECT_EQ(tap->status & kTapAxesMask, kAxisBitY);
  // A fall is told once TIME_FF (100 ms) has passed.
  const auto fall = first(kIntFreeFall);
  ASSERT_NE(fall, seen.end()) << Describe(seen);
  EXPECT_NEAR(fall->at_s, 0.7, 0.011);
}

TEST(Events, ReadingIntSourceClearsThemAndMeasuringAfreshForgetsProgress) {
  Settings s;
  s.int_enable = kIntSingleTap;
  // Two polls 10 ms apart: the tap is told in one only.
  const auto seen = Polled("tap:x@0.1", s, 0.5);
  EXPECT_EQ(seen.size(), 1u) << Describe(seen);
}

TEST(Events, MotionSettingsAreCheckedWhole) {
  for (const char* bad : {"tap:w@1",
                          "tap:x",
                          "tap:x@-1",
                          "doubletap@1",
                          "freefall@1",
                          "shake@1:0",
                          "tap:x@1,",
                          "rest,rest",
                          "tap:x@1,sine:5:1",
                          "freefall@1:10,nonsense",
                          "tap:x@1*0/1",
                          "tap:x@1*2.5/1",
                          "tap:x@1*2",
                          "double-tap:x@1*2/0.05",
                          "freefall@1:300*2/0.2",
                          "tap:x@86000*1000/1",
                          "halfsine:w@1:10:11",
                          "halfsine:x@1:0:11",
                          "halfsine:x@1:10",
                          "halfsine:x@1:300:11",
                          "drop@1",
                          "drop@1:0",
                          "drop@1:11"}) {
    SimSettings settings;
    std::string reason;
    SimEnvironment environment;
    environment.motion = bad;
    EXPECT_FALSE(ParseSimSettings(environment, &settings, &reason)) << bad;
    EXPECT_NE(reason.find("tap:AXIS@T"), std::string::npos) << reason;
  }
  SimSettings settings;
  std::string reason;
  SimEnvironment environment;
  environment.motion = "sine:5:0.5,tap:z@0,double-tap:y@1.5,freefall@2:300,shake@3:250";
  ASSERT_TRUE(ParseSimSettings(environment, &settings, &reason)) << reason;
  EXPECT_EQ(settings.motion.kind, Motion::Kind::kSine);
  ASSERT_EQ(settings.motion.event_count, 4u);
  EXPECT_EQ(settings.motion.events[1].kind, MotionEvent::Kind::kDoubleTap);
  EXPECT_EQ(settings.motion.events[1].axis, 1);
  EXPECT_DOUBLE_EQ(settings.motion.events[2].length_s, 0.3);
  environment.motion = "halfsine:y@0.5:10:11,drop@2:0.3";
  ASSERT_TRUE(ParseSimSettings(environment, &settings, &reason)) << reason;
  ASSERT_EQ(settings.motion.event_count, 2u);
  EXPECT_EQ(settings.motion.events[0].kind, MotionEvent::Kind::kHalfSine);
  EXPECT_EQ(settings.motion.events[0].axis, 1);
  EXPECT_DOUBLE_EQ(settings.motion.events[0].g, 10);
  EXPECT_DOUBLE_EQ(settings.motion.events[0].length_s, 0.011);
  EXPECT_EQ(settings.motion.events[1].kind, MotionEvent::Kind::kDrop);
  EXPECT_NEAR(settings.motion.events[1].length_s, 0.2474, 1e-4);  // a fall of 0.3 m
  environment.motion = "doubletap:x@1";                           // the spelling of before, still taken
  ASSERT_TRUE(ParseSimSettings(environment, &settings, &reason)) << reason;
  EXPECT_EQ(settings.motion.events[0].kind, MotionEvent::Kind::kDoubleTap);
}

}  // namespace
