// SPDX-License-Identifier: MIT
// The reader over a scripted engine: what it hands over, in which order, and
// when it stops the engine.
#include "capture_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using kestrane::reader::CaptureCalls;
using kestrane::reader::CaptureReader;

namespace {

struct Engine {
  std::vector<std::vector<G_Sensor_Sample>> batches;
  int read_result = KESTRANE_OK;
  uint64_t lost = 0;  // what the engine's status says
  int stops = 0;
  double g_per_count = 1.0 / 256;  // what each batch says
};
Engine g_engine;

CaptureCalls Scripted() {
  CaptureCalls calls;
  calls.start = [](uint8_t, uint8_t, int) -> int { return KESTRANE_OK; };
  calls.read = [](G_Sensor_Sample* samples, uint32_t max, uint32_t* count,
                  G_Sensor_Capture_Info* info) -> int {
    *count = 0;
    *info = {400, g_engine.g_per_count, g_engine.lost, 7, 0};
    if (g_engine.read_result != KESTRANE_OK) return g_engine.read_result;
    if (g_engine.batches.empty()) return KESTRANE_OK;
    for (const G_Sensor_Sample& s : g_engine.batches.front()) {
      if (*count < max) samples[(*count)++] = s;
    }
    g_engine.batches.erase(g_engine.batches.begin());
    return KESTRANE_OK;
  };
  calls.status = [](uint64_t* lost, uint32_t* highest) -> int {
    *lost = g_engine.lost;
    *highest = 7;
    return KESTRANE_OK;
  };
  calls.stop = []() -> int {
    ++g_engine.stops;
    return KESTRANE_OK;
  };
  return calls;
}

G_Sensor_Sample At(uint64_t n) { return {n, static_cast<int16_t>(n), 0, 0, 0}; }

// What the reader handed over, in order: "s N" for a sample, "gap N+L" for a run.
struct Told {
  std::vector<std::string> events;
  CaptureReader::SampleFn Samples(uint64_t until_n = UINT64_MAX) {
    return [this, until_n](const G_Sensor_Sample& s) {
      if (s.n >= until_n) return false;
      events.push_back("s " + std::to_string(s.n));
      return true;
    };
  }
  CaptureReader::GapFn Gaps() {
    return [this](uint64_t from_n, uint64_t lost) {
      events.push_back("gap " + std::to_string(from_n) + "+" + std::to_string(lost));
    };
  }
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { g_engine = {}; }
};

}  // namespace

TEST_F(ReaderTest, TellsEachGapWhereItFellAndTheEnginesLaterLossAtStop) {
  CaptureReader reader(Scripted());
  ASSERT_EQ(reader.Start(0x0C, 4, false), KESTRANE_OK);
  EXPECT_EQ(reader.RateHz(), 400);
  g_engine.batches = {{At(0), At(1)}, {At(5)}};
  Told told;
  ASSERT_EQ(reader.Read(told.Samples(), told.Gaps()), KESTRANE_OK);
  ASSERT_EQ(reader.Read(told.Samples(), told.Gaps()), KESTRANE_OK);
  g_engine.lost = 3 + 4;  // the engine counted four more lost after sample 5
  EXPECT_EQ(reader.Lost(), 7u);
  EXPECT_EQ(reader.HighestFill(), 7u);
  ASSERT_EQ(reader.Stop(told.Gaps()), KESTRANE_OK);
  EXPECT_EQ(told.events, (std::vector<std::string>{"s 0", "s 1", "gap 2+3", "s 5", "gap 6+4"}));
  EXPECT_EQ(g_engine.stops, 1);
  EXPECT_EQ(reader.Reads(), 2u);
}

TEST_F(ReaderTest, AReaderThatHasWhatItWantedStopsTakingSamples) {
  CaptureReader reader(Scripted());
  ASSERT_EQ(reader.Start(0x0D, 16, true), KESTRANE_OK);
  g_engine.batches = {{At(0), At(1), At(2), At(3)}};
  Told told;
  ASSERT_EQ(reader.Read(told.Samples(2), told.Gaps()), KESTRANE_OK);
  EXPECT_EQ(told.events, (std::vector<std::string>{"s 0", "s 1"}));
}

// The engine stops itself when a read fails; a failure of the program's own
// (an exception from its callback) must stop it on the way out.
TEST_F(ReaderTest, EveryWayOutLeavesTheEngineStoppedOnce) {
  {
    CaptureReader reader(Scripted());
    ASSERT_EQ(reader.Start(0x0C, 2, false), KESTRANE_OK);
    g_engine.read_result = KESTRANE_BUS_ERROR;
    Told told;
    EXPECT_EQ(reader.Read(told.Samples(), told.Gaps()), KESTRANE_BUS_ERROR);
    EXPECT_FALSE(reader.Running());
  }
  EXPECT_EQ(g_engine.stops, 0);
  g_engine = {};
  {
    CaptureReader reader(Scripted());
    ASSERT_EQ(reader.Start(0x0C, 2, false), KESTRANE_OK);
    g_engine.batches = {{At(0)}};
    const auto failing = [](const G_Sensor_Sample&) -> bool { throw std::runtime_error("disk full"); };
    EXPECT_THROW(reader.Read(failing, [](uint64_t, uint64_t) {}), std::runtime_error);
  }
  EXPECT_EQ(g_engine.stops, 1);
}

// The scale is what the engine's batches say, not one worked out from the
// settings asked for (the engine may set up another format than they suggest).
TEST_F(ReaderTest, TheScaleIsTheBatchesOwn) {
  CaptureCalls calls = Scripted();
  g_engine.g_per_count = 0.0039;
  g_engine.batches = {{At(0)}};
  CaptureReader reader(calls);
  ASSERT_EQ(reader.Start(0x0C, 16, false), KESTRANE_OK);  // 10 bits at 16 g would be 1/32 g
  Told told;
  ASSERT_EQ(reader.Read(told.Samples(), told.Gaps()), KESTRANE_OK);
  EXPECT_DOUBLE_EQ(reader.GPerCount(), 0.0039);
}

// Sample times follow the engine's fit of the part's clock once it has one,
// and the nominal rate until then.
TEST_F(ReaderTest, SampleTimesFollowTheEnginesFitOfTheSensorsClock) {
  CaptureCalls calls = Scripted();
  calls.clock = [](G_Sensor_Sample_Clock* clock) -> int {
    if (g_engine.batches.size() == 2) return KESTRANE_REFUSED;  // not counted yet
    *clock = {10, 5.0, 1.7e9, 412, 400};
    return KESTRANE_OK;
  };
  g_engine.batches = {{At(0)}, {At(1)}};
  CaptureReader reader(calls);
  ASSERT_EQ(reader.Start(0x0C, 2, false), KESTRANE_OK);
  EXPECT_DOUBLE_EQ(reader.SecondsAfterFirst(400), 1.0);
  Told told;
  ASSERT_EQ(reader.Read(told.Samples(), told.Gaps()), KESTRANE_OK);
  EXPECT_DOUBLE_EQ(reader.MeasuredRateHz(), 412);
  EXPECT_DOUBLE_EQ(reader.SecondsAfterFirst(412), 1.0);
  EXPECT_DOUBLE_EQ(reader.UtcSeconds(10 + 206), 1.7e9 + 0.5);
}
