// SPDX-License-Identifier: MIT
// The simulated ADXL345's register behaviour, driven at its bus interface.
#include "adxl345_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "adxl345.h"
#include "fake_clock.h"

using namespace kestrane::driver;
using namespace kestrane::adxl345;

namespace {

class SensorTest : public ::testing::Test {
 protected:
  uint8_t Read(uint8_t reg) {
    uint8_t value = 0;
    sensor_.ReadBurst(reg, &value, 1);
    return value;
  }
  int16_t Axis(uint8_t data0) {
    uint8_t bytes[2];
    sensor_.ReadBurst(data0, bytes, 2);
    return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
  }
  void Measure() { sensor_.Write(kRegPowerCtl, kPowerCtlMeasure); }

  FakeClock clock_;
  Adxl345Model sensor_{clock_};
};

// The part's own 0 g offset in counts at 256 counts per g.
constexpr int kBiasX = 5, kBiasY = -4, kBiasZ = 9;
static_assert(kSimulatedZeroGOffsetG.z * 256 == kBiasZ && kSimulatedZeroGOffsetG.x * 256 == kBiasX &&
              kSimulatedZeroGOffsetG.y * 256 == kBiasY);

}  // namespace

TEST_F(SensorTest, ResetValues) {
  for (int reg = 0; reg <= kRegLast; ++reg) {
    uint8_t expected = 0;
    if (reg == kRegDevId) expected = kDeviceId;
    if (reg == kRegBwRate) expected = kBwRateReset;
    if (reg == kRegIntSource) expected = kIntSourceReset;
    EXPECT_EQ(Read(static_cast<uint8_t>(reg)), expected) << "register " << reg;
  }
}

TEST_F(SensorTest, ReadOnlyAndReservedRegistersIgnoreWrites) {
  for (uint8_t reg : {kRegDevId, uint8_t{0x10}, kRegActTapStatus, kRegIntSource, kRegDataZ1, kRegFifoStatus,
                      uint8_t{0x40}}) {
    const uint8_t before = Read(reg);
    sensor_.Write(reg, 0x5A);
    EXPECT_EQ(Read(reg), before) << int(reg);
  }
  sensor_.Write(kRegThreshTap, 0x5A);
  EXPECT_EQ(Read(kRegThreshTap), 0x5A);
}

TEST_F(SensorTest, LiesFlatWhenMeasuring) {
  Measure();
  clock_.AdvanceUs(50'000);
  EXPECT_NEAR(Axis(kRegDataX0), kBiasX, 10);
  EXPECT_NEAR(Axis(kRegDataY0), kBiasY, 10);
  EXPECT_NEAR(Axis(kRegDataZ0), 256 + kBiasZ, 10);
}

TEST_F(SensorTest, StandbyKeepsTheLastSampleAndStopsDataReady) {
  EXPECT_EQ(Axis(kRegDataZ0), 0);  // nothing measured since power-on
  Measure();
  clock_.AdvanceUs(20'000);
  sensor_.Write(kRegPowerCtl, 0);
  const int16_t last = Axis(kRegDataZ0);
  EXPECT_NE(last, 0);
  clock_.AdvanceUs(1'000'000);
  EXPECT_FALSE(Read(kRegIntSource) & kIntDataReady);
  EXPECT_EQ(Axis(kRegDataZ0), last);
}

TEST_F(SensorTest, DataReadyFollowsTheOutputRate) {
  sensor_.Write(kRegBwRate, 0x08);  // 25 Hz: a sample every 40 ms
  Measure();
  EXPECT_TRUE(Read(kRegIntSource) & kIntDataReady);
  Axis(kRegDataX0);
  EXPECT_FALSE(Read(kRegIntSource) & kIntDataReady);
  clock_.AdvanceUs(39'999);
  EXPECT_FALSE(Read(kRegIntSource) & kIntDataReady);
  clock_.AdvanceUs(1);
  EXPECT_TRUE(Read(kRegIntSource) & kIntDataReady);
}

TEST(SensorConvert, DataFormatScaling) {
  struct Case {
    uint8_t data_format;
    double g;
    int16_t expected;
  };
  const Case cases[] = {
      {0x00, 1.0, 256},  // +-2 g, 10 bit
      {0x01, 1.0, 128},  // +-4 g
      {0x02, 1.0, 64},   // +-8 g
      {0x03, 1.0, 32},   // +-16 g
      {0x0B, 1.0, 256},  // full resolution keeps 3.9 mg/LSB
      {0x00, -1.0, -256},
      {0x00, 3.0, 511},  // clipped at the 10-bit limit
      {0x00, -3.0, -512},
      {0x08, 3.0, 511},                               // full resolution +-2 g is 10 bits too
      {0x0B, 20.0, 4095},                             // full resolution +-16 g: 13 bits
      {0x04, 1.0, 256 << 6},                          // left justified, 10 bit
      {0x0D, -1.0, static_cast<int16_t>(-256 * 32)},  // left justified, full res +-4 g (11 bits)
  };
  for (const auto& c : cases) {
    const Sample s = Adxl345Model::Convert({c.g, c.g, c.g}, c.data_format, kBwRateReset);
    EXPECT_EQ(s.x, c.expected) << "format " << int(c.data_format) << " g " << c.g;
  }
  // At 1600 Hz and above the LSB reads 0 in full resolution and at +-2 g.
  EXPECT_EQ(Adxl345Model::Convert({0.0, 0.0, 257.0 / 256}, 0x00, 0x0E).z, 256);
  EXPECT_EQ(Adxl345Model::Convert({0.0, 0.0, 257.0 / 256}, 0x08, 0x0F).z, 256);
  EXPECT_EQ(Adxl345Model::Convert({0.0, 0.0, 257.0 / 128}, 0x01, 0x0E).z, 257);  // +-4 g, 10 bit: kept
}

TEST_F(SensorTest, OffsetsAddSixtyFourthsOfAg) {
  sensor_.SetAcceleration(Acceleration{0.0, 0.0, 1.0});
  sensor_.Write(kRegDataFormat, 0x09);                 // full resolution, +-4 g: 2 g fits
  sensor_.Write(kRegOfsZ, 64);                         // +1 g
  sensor_.Write(kRegOfsX, static_cast<uint8_t>(-32));  // -0.5 g
  Measure();
  EXPECT_EQ(Axis(kRegDataZ0), 512 + kBiasZ);
  EXPECT_EQ(Axis(kRegDataX0), -128 + kBiasX);
}

TEST_F(SensorTest, FullResolutionAndRangeReachTheOutput) {
  sensor_.SetAcceleration(Acceleration{0.0, 0.0, 1.0});
  sensor_.Write(kRegDataFormat, 0x01);  // +-4 g, 10 bit
  Measure();
  EXPECT_EQ(Axis(kRegDataZ0), (256 + kBiasZ + 1) / 2);  // 132.5 rounds up
  sensor_.Write(kRegDataFormat, 0x0B);                  // full resolution, +-16 g
  clock_.AdvanceUs(10'000);
  EXPECT_EQ(Axis(kRegDataZ0), 256 + kBiasZ);
}

TEST_F(SensorTest, HeldInputReplacesTheRestingMotionUntilReleased) {
  Measure();
  sensor_.SetAcceleration(Acceleration{-0.5, 0.25, 2.5});
  clock_.AdvanceUs(10'000);
  EXPECT_EQ(Axis(kRegDataX0), -128 + kBiasX);
  EXPECT_EQ(Axis(kRegDataY0), 64 + kBiasY);
  EXPECT_EQ(Axis(kRegDataZ0), 511);  // 10-bit limit at +-2 g
  sensor_.SetAcceleration(std::nullopt);
  clock_.AdvanceUs(10'000);
  EXPECT_NEAR(Axis(kRegDataZ0), 256, 10);
}

TEST_F(SensorTest, ResetRestoresThePowerOnState) {
  Adxl345Model fresh{clock_};
  sensor_.Write(kRegFifoCtl, kFifoModeStream);
  sensor_.Write(kRegOfsZ, 7);
  sensor_.Write(kRegBwRate, 0x0F);
  Measure();
  clock_.AdvanceUs(100'000);
  sensor_.Reset();
  for (int reg = 0; reg <= kRegLast; ++reg) {
    uint8_t expected = 0;
    fresh.ReadBurst(static_cast<uint8_t>(reg), &expected, 1);
    EXPECT_EQ(Read(static_cast<uint8_t>(reg)), expected) << "register " << reg;
  }
  clock_.AdvanceUs(100'000);  // standby again: nothing new is measured
  EXPECT_EQ(Axis(kRegDataZ0), 0);
}

// A part whose clock runs off its nominal rate makes every sample that much
// early or late: 25 Hz 10 % fast is a sample every 36.36 ms, 10 % slow every 44.44 ms.
TEST_F(SensorTest, AnOffClockMovesEverySample) {
  struct Case {
    double error;
    uint64_t period_us;  // rounded up
  };
  for (const Case c : {Case{+0.10, 36'364}, Case{-0.10, 44'445}}) {
    sensor_.Reset();
    sensor_.SetRateError(c.error);
    sensor_.Write(kRegBwRate, 0x08);
    Measure();
    Axis(kRegDataX0);
    clock_.AdvanceUs(c.period_us - 1);
    EXPECT_FALSE(Read(kRegIntSource) & kIntDataReady) << c.error;
    clock_.AdvanceUs(1);
    EXPECT_TRUE(Read(kRegIntSource) & kIntDataReady) << c.error;
  }
}

TEST_F(SensorTest, FifoModeCountsEntriesAndPopsOnDataReads) {
  sensor_.Write(kRegFifoCtl, kFifoModeFifo);
  Measure();  // first sample at once, then one per 10 ms
  clock_.AdvanceUs(49'000);
  EXPECT_EQ(Read(kRegFifoStatus) & kFifoStatusEntriesMask, 5);
  Axis(kRegDataX0);
  EXPECT_EQ(Read(kRegFifoStatus) & kFifoStatusEntriesMask, 4);
  clock_.AdvanceUs(1'000'000);  // FIFO mode stops when full
  EXPECT_EQ(Read(kRegFifoStatus) & kFifoStatusEntriesMask, 33);
  EXPECT_TRUE(Read(kRegIntSource) & kIntOverrun);
  sensor_.Write(kRegFifoCtl, kFifoModeBypass);
  EXPECT_EQ(Read(kRegFifoStatus), 0);
}

// A faster rate takes effect at the next sample period of the new rate, not
// when the old, slow period would have ended.
TEST_F(SensorTest, FasterRateReschedulesSampling) {
  sensor_.Write(kRegBwRate, 0x00);  // 0.10 Hz: a sample every 10.24 s
  Measure();
  Axis(kRegDataX0);
  EXPECT_FALSE(Read(kRegIntSource) & kIntDataReady);
  clock_.AdvanceUs(1'000'000);
  sensor_.Write(kRegBwRate, 0x0F);  // 3200 Hz: every 312.5 us
  clock_.AdvanceUs(312);
  EXPECT_FALSE(Read(kRegIntSource) & kIntDataReady);
  clock_.AdvanceUs(1);
  EXPECT_TRUE(Read(kRegIntSource) & kIntDataReady);
}

// Two processes on one sensor, one reading its clock before the other's
// access: the sensor's time must not go back, or it makes its samples twice.
TEST(SharedSensorTime, AnEarlierClockReadingMakesNoSecondSamples) {
  std::shared_ptr<DeviceStore> store = MakePrivateStore();
  FakeClock early, late;
  Adxl345Model first(early, store), second(late, store);
  second.Write(kRegBwRate, kRate100Hz);
  second.Write(kRegFifoCtl, kFifoModeStream);
  second.Write(kRegPowerCtl, kPowerCtlMeasure);  // samples every 10 ms from now

  auto entries = [](Adxl345Model& model) {
    uint8_t value = 0;
    model.ReadBurst(kRegFifoStatus, &value, 1);
    return value & kFifoStatusEntriesMask;
  };
  late.AdvanceUs(50'000);
  EXPECT_EQ(entries(second), 6);  // at 0, 10, ... 50 ms
  early.now_ns = late.now_ns - 30'000'000;
  EXPECT_EQ(entries(first), 6);  // nothing new: the sensor is at 50 ms already
  late.AdvanceUs(50'000);
  EXPECT_EQ(entries(second), 11);
}

// A device kept in a file over a reboot meets a clock far behind its own:
// it follows the clock instead of waiting for it to catch up.
TEST(SharedSensorTime, AClockThatRestartedIsFollowed) {
  std::shared_ptr<DeviceStore> store = MakePrivateStore();
  FakeClock before, after;
  before.now_ns = 3'600'000'000'000;
  after.now_ns = 20'000'000'000;
  Adxl345Model old_boot(before, store), new_boot(after, store);
  old_boot.Write(kRegBwRate, kRate100Hz);
  old_boot.Write(kRegFifoCtl, kFifoModeStream);
  old_boot.Write(kRegPowerCtl, kPowerCtlMeasure);
  uint8_t value = 0;
  new_boot.ReadBurst(kRegFifoStatus, &value, 1);
  after.AdvanceUs(100'000);
  new_boot.ReadBurst(kRegFifoStatus, &value, 1);
  EXPECT_GE(value & kFifoStatusEntriesMask, 10);
}

// The counter motion: each sample's X one above the last, wrapping within the
// data format's range, Y = -X, Z = 1 g; a stretch nobody read still counts.
TEST(SensorMotion, CounterCountsEverySampleMadeReadOrNot) {
  FakeClock clock;
  Adxl345Model sensor(clock);
  sensor.SetMotion(Motion{Motion::Kind::kCounter});
  sensor.Write(kRegBwRate, kRate100Hz);
  sensor.Write(kRegFifoCtl, kFifoModeStream);
  sensor.Write(kRegPowerCtl, kPowerCtlMeasure);  // sample 1 at once
  auto next = [&] {
    uint8_t bytes[6];
    sensor.ReadBurst(kRegDataX0, bytes, 6);
    return std::array<int16_t, 3>{static_cast<int16_t>(bytes[0] | bytes[1] << 8),
                                  static_cast<int16_t>(bytes[2] | bytes[3] << 8),
                                  static_cast<int16_t>(bytes[4] | bytes[5] << 8)};
  };
  EXPECT_EQ(next(), (std::array<int16_t, 3>{1, -1, 256}));
  clock.AdvanceUs(20'000);
  EXPECT_EQ(next()[0], 2);
  EXPECT_EQ(next()[0], 3);
  clock.AdvanceUs(10'000'000);             // 1000 samples unread, X 4 to 1003: the FIFO keeps the newest 33
  EXPECT_EQ(next()[0], 1003 - 32 - 1024);  // 10 bits: after 511 comes -512
}

TEST(SensorMotion, SineOnXWithOneGOnZ) {
  FakeClock clock;
  clock.now_ns = 0;
  Adxl345Model sensor(clock);
  sensor.SetMotion(Motion{Motion::Kind::kSine, 25, 0.5});
  sensor.Write(kRegDataFormat, kDataFormatFullRes);
  sensor.Write(kRegBwRate, kRate100Hz);
  sensor.Write(kRegPowerCtl, kPowerCtlMeasure);
  clock.AdvanceUs(10'000);  // a quarter period: the crest
  uint8_t bytes[6];
  sensor.ReadBurst(kRegDataX0, bytes, 6);
  EXPECT_NEAR(static_cast<int16_t>(bytes[0] | bytes[1] << 8), 128 + 5, 1);
  EXPECT_NEAR(static_cast<int16_t>(bytes[4] | bytes[5] << 8), 256 + 9, 1);
}
