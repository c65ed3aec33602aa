// SPDX-License-Identifier: MIT
// The simulated backend's settings and the backend table's refusals.
#include "sim_settings.h"

#include <gtest/gtest.h>

#include <tuple>

#include "backend.h"

using namespace kestrane::driver;

TEST(SimSettings, AcceptedValues) {
  struct Case {
    const char* timing;
    const char* fault;
    uint64_t bit_time_ns;
    bool stuck_busy, never_done, no_complete, sensor_present, driver_closed;
  };
  const Case cases[] = {
      {nullptr, nullptr, 10'000, false, false, false, true, false},
      {"", "", 10'000, false, false, false, true, false},
      {"bus", "none", 10'000, false, false, false, true, false},
      {"instant", "stuck-busy", 0, true, false, false, true, false},
      {"instant", "never-done", 0, false, true, false, true, false},
      {"instant", "no-complete", 0, false, false, true, true, false},
      {"instant", "no-device", 0, false, false, false, false, false},
      {"instant", "driver-closed", 0, false, false, false, true, true},
  };
  for (const auto& c : cases) {
    SimSettings s;
    std::string reason;
    ASSERT_TRUE(ParseSimSettings({c.timing, c.fault, nullptr, nullptr}, &s, &reason)) << reason;
    EXPECT_EQ(s.host.bit_time_ns, c.bit_time_ns);
    EXPECT_EQ(s.host.stuck_busy, c.stuck_busy);
    EXPECT_EQ(s.host.never_done, c.never_done);
    EXPECT_EQ(s.host.no_complete, c.no_complete);
    EXPECT_EQ(s.sensor_present, c.sensor_present);
    EXPECT_EQ(s.driver_closed, c.driver_closed);
  }
}

TEST(SimSettings, UnknownValuesAreRefusedWithTheAcceptedOnes) {
  SimSettings s;
  std::string reason;
  EXPECT_FALSE(ParseSimSettings({"fast", nullptr, nullptr, nullptr}, &s, &reason));
  EXPECT_NE(reason.find("bus or instant"), std::string::npos) << reason;
  EXPECT_FALSE(ParseSimSettings({nullptr, "Stuck-Busy", nullptr, nullptr}, &s, &reason));
  EXPECT_NE(reason.find("stuck-busy"), std::string::npos) << reason;
  EXPECT_FALSE(ParseSimSettings({nullptr, nullptr, "ICH", nullptr}, &s, &reason));
  EXPECT_NE(reason.find("unknown KESTRANE_SIM_HOST 'ICH'; use ich or piix4"), std::string::npos) << reason;
}

TEST(SimSettings, Motions) {
  struct Case {
    const char* text;
    bool ok;
    Motion::Kind kind;
    double hz, g;
  };
  const Case cases[] = {
      {nullptr, true, Motion::Kind::kRest, 0, 0},
      {"rest", true, Motion::Kind::kRest, 0, 0},
      {"counter", true, Motion::Kind::kCounter, 0, 0},
      {"sine:37:0.1", true, Motion::Kind::kSine, 37, 0.1},
      {"sine:37", false, {}, 0, 0},
      {"sine:0:1", false, {}, 0, 0},
      {"sine:37:nan", false, {}, 0, 0},
      {"sine:5000:1", false, {}, 0, 0},
      {"sine:37:0.1x", false, {}, 0, 0},
      {"Counter", false, {}, 0, 0},
      {"tilt:30", false, {}, 0, 0},
      {"tilt:181:0", false, {}, 0, 0},
      {"tilt:0:-91", false, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SimSettings s;
    std::string reason;
    EXPECT_EQ(ParseSimSettings({nullptr, nullptr, nullptr, c.text}, &s, &reason), c.ok)
        << (c.text ? c.text : "");
    if (!c.ok) {
      EXPECT_NE(reason.find("use rest, counter, sine:HZ:G"), std::string::npos) << reason;
      continue;
    }
    EXPECT_EQ(s.motion.kind, c.kind);
    EXPECT_DOUBLE_EQ(s.motion.hz, c.hz);
    EXPECT_DOUBLE_EQ(s.motion.g, c.g);
  }
}

TEST(SimSettings, ClockErrors) {
  struct Case {
    const char* text;
    bool ok;
    double error;
  };
  const Case cases[] = {
      {nullptr, true, 0},    {"+3%", true, 0.03}, {"-2.5%", true, -0.025}, {"10%", true, 0.10},
      {"-10%", true, -0.10}, {"10.5%", false, 0}, {"3", false, 0},         {"+3 %", false, 0},
      {"nan%", false, 0},    {"%", false, 0},
  };
  for (const auto& c : cases) {
    SimSettings s;
    std::string reason;
    EXPECT_EQ(ParseSimSettings({nullptr, nullptr, nullptr, nullptr, c.text}, &s, &reason), c.ok)
        << (c.text ? c.text : "");
    if (c.ok) {
      EXPECT_DOUBLE_EQ(s.rate_error, c.error) << c.text;
    } else {
      EXPECT_NE(reason.find("give one such as +3% or -2.5%"), std::string::npos) << reason;
    }
  }
}

// The motion holds 16 events: one more is refused for that, not as unknown.
TEST(SimSettings, AMotionHoldsSixteenEventsAndSaysSo) {
  std::string events = "rest";
  for (int i = 1; i <= 16; ++i) events += ",tap:x@" + std::to_string(i);
  SimSettings s;
  std::string reason;
  EXPECT_TRUE(ParseSimSettings({nullptr, nullptr, nullptr, events.c_str()}, &s, &reason)) << reason;
  events += ",tap:x@17";
  EXPECT_FALSE(ParseSimSettings({nullptr, nullptr, nullptr, events.c_str()}, &s, &reason));
  EXPECT_NE(reason.find("has more than 16 events; give at most 16"), std::string::npos) << reason;
}

TEST(SimSettings, ATiltIsRollThenPitchInDegrees) {
  for (const auto& [text, roll, pitch] :
       {std::tuple{"tilt:30:-20", 30.0, -20.0}, {"tilt:-180:90", -180.0, 90.0}, {"tilt:0:0", 0.0, 0.0}}) {
    SimSettings s;
    std::string reason;
    ASSERT_TRUE(ParseSimSettings({nullptr, nullptr, nullptr, text}, &s, &reason)) << reason;
    EXPECT_EQ(s.motion.kind, Motion::Kind::kTilt) << text;
    EXPECT_DOUBLE_EQ(s.motion.roll_deg, roll) << text;
    EXPECT_DOUBLE_EQ(s.motion.pitch_deg, pitch) << text;
  }
}

TEST(SimSettings, TheControllerKindDecidesTheI2cBlockRead) {
  for (const auto& [host, block_read] : {std::pair{"", true}, {"ich", true}, {"piix4", false}}) {
    SimSettings s;
    std::string reason;
    ASSERT_TRUE(ParseSimSettings({nullptr, nullptr, host, nullptr}, &s, &reason)) << reason;
    EXPECT_EQ(s.host.i2c_block_read, block_read) << host;
  }
}

TEST(BackendTable, NamesThatDoNotOpen) {
  // Only names that cannot open anywhere: a test never opens real hardware.
  for (const char* name : {"i2c-dev:", "i2c-dev:/dev/i2c-x", "i2c-dev:/dev/i2c-1/../i2c-2", "simulator",
                           "SIM", "/dev/port", "ioport:0xE000"}) {
    OpenError error;
    EXPECT_EQ(OpenBackend(name, &error), nullptr) << name;
    EXPECT_FALSE(error.reason.empty()) << name;
  }
  OpenError error;
  EXPECT_NE(OpenBackend("", &error), nullptr) << error.reason;
  EXPECT_NE(OpenBackend("sim", &error), nullptr) << error.reason;
}
