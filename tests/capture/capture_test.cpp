// SPDX-License-Identifier: MIT
// The capture engine in the library against the simulated sensor, on a clock
// moved by hand: with the counter motion every sample tells its place, so a
// lost or repeated one shows in the data.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "model_platform.h"
#include "piix4_smbus.h"

using namespace kestrane::adxl345;
using kestrane::driver::HostOptions;
using kestrane::driver::Motion;

namespace {

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_platform::Reset(HostOptions{.bit_time_ns = 0}, Motion{Motion::Kind::kCounter});
  }
  void TearDown() override { G_Sensor_Capture_Stop(); }

  // Reads every `step_ms` for `total_ms`; each sample kept.
  void Run(uint64_t total_ms, uint64_t step_ms) {
    for (uint64_t t = 0; t < total_ms; t += step_ms) {
      model_platform::AdvanceMs(step_ms);
      ReadAll();
    }
  }
  void ReadAll() {
    G_Sensor_Sample buffer[64];
    uint32_t count = 0;
    ASSERT_EQ(G_Sensor_Capture_Read(buffer, 64, &count), KESTRANE_OK);
    samples_.insert(samples_.end(), buffer, buffer + count);
  }
  uint64_t Lost() {
    uint64_t lost = 0;
    uint32_t fill = 0;
    EXPECT_EQ(G_Sensor_Capture_Status(&lost, &fill), KESTRANE_OK);
    return lost;
  }
  // Every sample's X is the counter's value for its index (sample 0 has X 1,
  // wrapping within 10 bits), Y = -X, Z = 1 g; indices rise by one but at gaps.
  void ExpectTheirPlaces() {
    for (size_t i = 0; i < samples_.size(); ++i) {
      const auto& s = samples_[i];
      const int expected_x = static_cast<int>((s.n + 1 + 512) % 1024) - 512;
      ASSERT_EQ(s.x, expected_x) << "sample " << i << ", n " << s.n;
      ASSERT_EQ(s.y, expected_x == -512 ? 511 : -expected_x);
      ASSERT_EQ(s.z, 256);
    }
  }
  // A fresh capture at 400 Hz of a part `error` off its rate: when it
  // started, and the period its samples truly come at (the model's, in whole ns).
  struct Started {
    double start_us, period_us;
  };
  Started StartOffItsRate(double error) {
    SetUp();
    samples_.clear();
    model_platform::Sensor().SetRateError(error);
    const Started started{static_cast<double>(model_platform::NowUs()),
                          std::floor(1e9 / (400 * (1 + error))) / 1000};
    EXPECT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
    return started;
  }
  std::vector<G_Sensor_Sample> samples_;
};

uint8_t ReadBack(uint8_t reg) {
  uint8_t value = 0;
  EXPECT_EQ(G_Sensor_Read(reg, &value), KESTRANE_OK);
  return value;
}

}  // namespace

TEST_F(CaptureTest, FourThousandSamplesAt400HzNoneLostNoneRepeated) {
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
  Run(10'000, 40);  // 16 samples a read, half the FIFO
  ASSERT_GE(samples_.size(), 4000u);
  for (size_t i = 0; i < samples_.size(); ++i) ASSERT_EQ(samples_[i].n, i);
  ExpectTheirPlaces();
  EXPECT_EQ(Lost(), 0u);
}

// The FIFO holds 80 ms at 400 Hz: a reader away for 70 ms loses nothing; one
// away for 120 ms finds it overrun, and the loss is counted to the sample.
TEST_F(CaptureTest, AReaderAwayLongerThanTheFifoHoldsSeesTheLossCounted) {
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
  Run(200, 20);
  model_platform::AdvanceMs(70);
  ReadAll();
  EXPECT_EQ(Lost(), 0u);
  Run(200, 20);
  const uint64_t before = samples_.back().n;
  model_platform::AdvanceMs(120);  // 48 samples made, 33 kept
  ReadAll();
  Run(200, 20);
  EXPECT_NEAR(static_cast<double>(Lost()), 48 - 33, 1);
  // The index skips exactly the lost ones: the data agree with it.
  ExpectTheirPlaces();
  uint64_t gaps = 0;
  for (size_t i = 1; i < samples_.size(); ++i) gaps += samples_[i].n - samples_[i - 1].n - 1;
  EXPECT_EQ(gaps, Lost());
  EXPECT_GT(samples_.back().n, before);
}

// A part 3 % fast or slow: after a minute of reads at uneven times the fit
// places the last sample within 1 ms of its true time and the rate within
// 0.05 %; a reader stopped for 250 ms then loses what the part made meanwhile,
// counted to the sample; and a step of the wall clock moves no sample's time.
TEST_F(CaptureTest, TheSensorsOwnClockIsMeasured) {
  for (const double error : {+0.03, -0.03}) {
    SCOPED_TRACE(error);
    const auto [start_us, period_us] = StartOffItsRate(error);
    G_Sensor_Sample_Clock before_step{};
    for (uint64_t read = 0; read < 6000; ++read) {
      model_platform::AdvanceUs(7'000 + read % 9 * 700);
      ReadAll();
      if (read == 3000) {
        ASSERT_EQ(G_Sensor_Capture_Clock(&before_step), KESTRANE_OK);
        model_platform::StepWallClock(-3'600'000'000);
      }
    }
    G_Sensor_Sample_Clock clock{};
    ASSERT_EQ(G_Sensor_Capture_Clock(&clock), KESTRANE_OK);
    EXPECT_EQ(clock.n, samples_.back().n);
    EXPECT_EQ(clock.nominal_rate_hz, 400);
    EXPECT_NEAR(clock.rate_hz / (1e6 / period_us), 1, 0.0005);
    EXPECT_NEAR(clock.monotonic_s * 1e6, start_us + static_cast<double>(clock.n) * period_us, 1000);
    EXPECT_NEAR(clock.utc_s - clock.monotonic_s, before_step.utc_s - before_step.monotonic_s, 1e-6);
    model_platform::AdvanceMs(250);
    ReadAll();
    Run(1000, 10);
    ExpectTheirPlaces();  // the index skips exactly the lost ones
    const double made = 250'000 / period_us;
    EXPECT_NEAR(static_cast<double>(Lost()), made - 33, 1.5);
    G_Sensor_Capture_Stop();
  }
  G_Sensor_Sample_Clock clock{};
  EXPECT_EQ(G_Sensor_Capture_Clock(&clock), KESTRANE_REFUSED);  // none runs
}

// A batch says what its samples are: their rate, the g of one count in the
// format the capture started, and the engine's own count of the lost.
TEST_F(CaptureTest, ABatchCarriesItsRateScaleAndLoss) {
  struct Case {
    uint8_t rate_code, range_g;
    int full_resolution;
    double rate_hz, g_per_count;
  };
  const Case cases[] = {{kRate400Hz, 2, 0, 400, 1.0 / 256},
                        {kRate400Hz, 16, 0, 400, 1.0 / 32},
                        {kRate400Hz, 16, 1, 400, 1.0 / 256},
                        {0x0A, 4, 0, 100, 1.0 / 128}};
  for (const Case& c : cases) {
    ASSERT_EQ(G_Sensor_Capture_Start(c.rate_code, c.range_g, c.full_resolution), KESTRANE_OK);
    model_platform::AdvanceMs(20);
    ReadAll();
    model_platform::AdvanceMs(500);  // over what the FIFO holds at either rate
    G_Sensor_Sample buffer[64];
    uint32_t count = 0;
    G_Sensor_Capture_Info info{};
    ASSERT_EQ(G_Sensor_Capture_Read_Batch(buffer, 64, &count, &info), KESTRANE_OK);
    EXPECT_EQ(info.rate_hz, c.rate_hz);
    EXPECT_DOUBLE_EQ(info.g_per_count, c.g_per_count);
    EXPECT_GT(info.lost, 0u);
    EXPECT_EQ(info.lost, Lost());
    EXPECT_GT(count, 0u);
    ASSERT_EQ(G_Sensor_Capture_Stop(), KESTRANE_OK);
  }
  G_Sensor_Sample buffer[1];
  uint32_t count = 0;
  G_Sensor_Capture_Info info{};
  EXPECT_EQ(G_Sensor_Capture_Read_Batch(buffer, 1, &count, &info), KESTRANE_REFUSED);  // none runs
  EXPECT_EQ(G_Sensor_Capture_Read_Batch(buffer, 1, &count, nullptr), KESTRANE_REFUSED);
}

// A reader that takes one sample a call, leaving the bus to others between,
// gets every sample in its place and counts the FIFO no more often than one
// that takes all: the entries it last saw are taken without a look.
TEST_F(CaptureTest, OneSampleACallCountsTheFifoOnceAFill) {
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
  const uint64_t looks_before = model_platform::TransactionsOn(kRegFifoStatus);
  constexpr int kFills = 50;
  for (int fill = 0; fill < kFills; ++fill) {
    model_platform::AdvanceMs(40);  // 16 samples
    G_Sensor_Sample sample{};
    uint32_t count = 0;
    G_Sensor_Capture_Info info{};
    ASSERT_EQ(G_Sensor_Capture_Read_Batch(&sample, 1, &count, &info), KESTRANE_OK);
    ASSERT_EQ(count, 1u);
    for (uint32_t left = info.waiting; left > 0; --left) {
      samples_.push_back(sample);
      // Another's register read between two of the capture's.
      ReadBack(kRegDevId);
      ASSERT_EQ(G_Sensor_Capture_Read_Batch(&sample, 1, &count, &info), KESTRANE_OK);
      ASSERT_EQ(count, 1u);
      ASSERT_EQ(info.waiting, left - 1);
    }
    samples_.push_back(sample);
  }
  EXPECT_EQ(model_platform::TransactionsOn(kRegFifoStatus) - looks_before, static_cast<uint64_t>(kFills));
  ASSERT_GE(samples_.size(), 16u * kFills - 1);
  for (size_t i = 0; i < samples_.size(); ++i) ASSERT_EQ(samples_[i].n, i);
  ExpectTheirPlaces();
  EXPECT_EQ(Lost(), 0u);
}

// A look alone (`max` 0) that finds the FIFO overrun leaves the overrun to
// the call after it, which places the loss: taken apart, the look once lost
// it, and every index after the stall was off by it.
TEST_F(CaptureTest, AnOverrunALookAloneFoundIsPlacedByTheNextCall) {
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
  Run(200, 20);
  model_platform::AdvanceMs(120);  // 48 made, 33 kept
  G_Sensor_Sample none[1];
  uint32_t count = 1;
  G_Sensor_Capture_Info info{};
  ASSERT_EQ(G_Sensor_Capture_Read_Batch(none, 0, &count, &info), KESTRANE_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_GT(info.waiting, 0u);
  ReadAll();
  Run(200, 20);
  EXPECT_NEAR(static_cast<double>(Lost()), 48 - 33, 1);
  ExpectTheirPlaces();
  uint64_t gaps = 0;
  for (size_t i = 1; i < samples_.size(); ++i) gaps += samples_[i].n - samples_[i - 1].n - 1;
  EXPECT_EQ(gaps, Lost());
}

TEST_F(CaptureTest, StopPutsBackEveryRegister) {
  const uint8_t before[] = {0x0F, 0x2B, 0x9F, 0x00};  // BW_RATE, DATA_FORMAT, FIFO_CTL, POWER_CTL
  ASSERT_EQ(G_Sensor_Write(kRegBwRate, before[0]), KESTRANE_OK);
  ASSERT_EQ(G_Sensor_Write(kRegDataFormat, before[1]), KESTRANE_OK);
  ASSERT_EQ(G_Sensor_Write(kRegFifoCtl, before[2]), KESTRANE_OK);
  std::vector<uint8_t> all_before;
  for (uint8_t reg = kRegThreshTap; reg <= kRegFifoCtl; ++reg) all_before.push_back(ReadBack(reg));
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 16, 1), KESTRANE_OK);
  EXPECT_EQ(ReadBack(kRegDataFormat), kDataFormatFullRes | kDataFormatRange16g | kDataFormatIntInvert);
  Run(100, 20);
  ASSERT_EQ(G_Sensor_Capture_Stop(), KESTRANE_OK);
  std::vector<uint8_t> all_after;
  for (uint8_t reg = kRegThreshTap; reg <= kRegFifoCtl; ++reg) all_after.push_back(ReadBack(reg));
  for (size_t i = 0; i < all_before.size(); ++i) {
    const auto reg = static_cast<uint8_t>(kRegThreshTap + i);
    if (reg >= kRegIntSource && reg <= kRegDataZ1) continue;  // the sensor's own
    EXPECT_EQ(all_after[i], all_before[i]) << "register " << int(reg);
  }
  EXPECT_EQ(G_Sensor_Capture_Stop(), KESTRANE_REFUSED);  // nothing runs now
}

TEST_F(CaptureTest, ABusFaultMidCaptureStopsItAndSaysSo) {
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
  Run(100, 20);
  model_platform::SetSensorPresent(false);
  model_platform::AdvanceMs(20);
  G_Sensor_Sample buffer[64];
  uint32_t count = 99;
  EXPECT_EQ(G_Sensor_Capture_Read(buffer, 64, &count), KESTRANE_BUS_ERROR);
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(G_Sensor_Capture_Read(buffer, 64, &count), KESTRANE_REFUSED);  // stopped
}

TEST_F(CaptureTest, RefusedWithoutTheBlockReadAndForBadArguments) {
  EXPECT_EQ(G_Sensor_Capture_Start(16, 2, 0), KESTRANE_REFUSED);  // no such rate code
  EXPECT_EQ(G_Sensor_Capture_Start(kRate400Hz, 3, 0), KESTRANE_REFUSED);
  G_Sensor_Sample sample;
  uint32_t count = 0;
  EXPECT_EQ(G_Sensor_Capture_Read(&sample, 1, &count), KESTRANE_REFUSED);  // none running
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
  EXPECT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_REFUSED);  // one at a time
  EXPECT_EQ(G_Sensor_Capture_Read(nullptr, 1, &count), KESTRANE_REFUSED);
  ASSERT_EQ(G_Sensor_Capture_Stop(), KESTRANE_OK);

  model_platform::Reset(HostOptions{.bit_time_ns = 0, .i2c_block_read = false}, Motion{});
  EXPECT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_NO_BLOCK_READ);
  EXPECT_EQ(ReadBack(kRegPowerCtl), 0);  // nothing was changed
}

// Another program that reads the data registers takes FIFO entries from under
// the capture: the shortfall is told as a gap where it happened, and the
// samples after it keep their places. (One sample is told apart from a slow
// clock only where the reads fall between the sensor's ticks, as here.)
TEST_F(CaptureTest, SamplesAnotherReaderTookAreAGapWhereTheyWereTaken) {
  struct Theft {
    uint64_t after_ms;  // since the last read
    int taken;
    uint64_t read_after_ms;
  };
  for (const Theft theft : {Theft{9, 1, 2}, Theft{9, 3, 2}, Theft{31, 10, 10}}) {
    SCOPED_TRACE(theft.taken);
    SetUp();
    samples_.clear();
    ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
    Run(200, 10);
    model_platform::AdvanceMs(theft.after_ms);
    const uint64_t expected_from = samples_.back().n + 1;
    int16_t x = 0, y = 0, z = 0;
    for (int i = 0; i < theft.taken; ++i) ASSERT_EQ(G_Sensor_XYZ_Axes(&x, &y, &z), KESTRANE_OK);
    model_platform::AdvanceMs(theft.read_after_ms);
    ReadAll();
    Run(200, 10);
    EXPECT_EQ(Lost(), static_cast<uint64_t>(theft.taken));
    ExpectTheirPlaces();
    uint64_t gap_at = 0;
    for (size_t i = 1; i < samples_.size(); ++i) {
      if (samples_[i].n != samples_[i - 1].n + 1) gap_at = samples_[i - 1].n + 1;
    }
    EXPECT_EQ(gap_at, expected_from);
    G_Sensor_Capture_Stop();
  }
}

// A capture whose settings another program changed would wait for samples
// that never come, or label slow ones with its own rate or scale: it stops,
// within a second, and says why.
TEST_F(CaptureTest, AChangeOfItsSettingsByAnotherProgramStopsIt) {
  struct Change {
    uint8_t reg, value;
  };
  for (const Change change : {Change{kRegPowerCtl, 0}, Change{kRegBwRate, 0x06}, Change{kRegFifoCtl, 0},
                              Change{kRegDataFormat, kDataFormatRange16g}}) {
    SCOPED_TRACE(int(change.reg));
    SetUp();
    ASSERT_EQ(G_Sensor_Write(kRegBwRate, 0x0A), KESTRANE_OK);
    ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
    Run(100, 10);
    ASSERT_EQ(G_Sensor_Write(change.reg, change.value), KESTRANE_OK);
    int result = KESTRANE_OK;
    for (int read = 0; read < 150 && result == KESTRANE_OK; ++read) {
      model_platform::AdvanceMs(10);
      G_Sensor_Sample buffer[64];
      uint32_t count = 0;
      result = G_Sensor_Capture_Read(buffer, 64, &count);
    }
    EXPECT_EQ(result, KESTRANE_DISTURBED);
    EXPECT_EQ(ReadBack(kRegBwRate), 0x0A);  // put back
    EXPECT_EQ(G_Sensor_Capture_Stop(), KESTRANE_REFUSED);
  }
}

TEST_F(CaptureTest, ReleaseStopsTheCaptureAndPutsItsRegistersBack) {
  ASSERT_EQ(G_Sensor_Write(kRegBwRate, 0x0A), KESTRANE_OK);
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
  Run(50, 10);
  Library_Release();
  EXPECT_EQ(ReadBack(kRegBwRate), 0x0A);
  EXPECT_EQ(ReadBack(kRegPowerCtl), 0);
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);  // not left "running"
}

// A sensor whose clock runs a few percent off its nominal rate makes fewer or
// more samples than the rate promises: neither is a loss.
TEST_F(CaptureTest, ASensorClockOffItsRateLosesNothing) {
  for (const double host_rate : {1.04, 0.96}) {
    SCOPED_TRACE(host_rate);
    SetUp();
    samples_.clear();
    model_platform::SetHostClockRate(host_rate);
    ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
    for (uint64_t read = 0; read < 1000; ++read) {
      model_platform::AdvanceMs(7 + read % 9);
      ReadAll();
    }
    EXPECT_EQ(Lost(), 0u);
    for (size_t i = 0; i < samples_.size(); ++i) ASSERT_EQ(samples_[i].n, i);
    ExpectTheirPlaces();
    G_Sensor_Capture_Stop();
  }
}

// The engine reads INT_SOURCE at every drain, which clears the events the
// part latched: the program's own read of INT_SOURCE still sees each once.
TEST_F(CaptureTest, AnEventTheEngineClearedIsStillSeenOnce) {
  ASSERT_EQ(G_Sensor_Write(kRegThreshFf, 9), KESTRANE_OK);  // 0.56 g
  ASSERT_EQ(G_Sensor_Write(kRegTimeFf, 4), KESTRANE_OK);    // 20 ms
  ASSERT_EQ(G_Sensor_Write(kRegIntEnable, kIntFreeFall), KESTRANE_OK);
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
  model_platform::Sensor().SetAcceleration(kestrane::driver::Acceleration{0, 0, 0});
  Run(100, 20);
  model_platform::Sensor().SetAcceleration(std::nullopt);
  Run(100, 20);
  EXPECT_EQ(ReadBack(kRegIntSource) & kIntFreeFall, kIntFreeFall);
  EXPECT_EQ(ReadBack(kRegIntSource) & kIntFreeFall, 0);
}

// Every access of the library, a capture's included, gives the controller's
// INUSE_STS semaphore back: firmware or a driver that honours it is never
// locked out (the first read of the status after the call finds it free).
TEST_F(CaptureTest, TheControllerIsFreeAfterEveryCall) {
  using namespace kestrane::piix4;
  const auto free_now = [] {
    const bool free = (model_platform::ReadPort(kHostStatusPort) & kHostStatusInUse) == 0;
    model_platform::WritePort(kHostStatusPort, kHostStatusInUse);  // given back by this "other user" too
    return free;
  };
  uint8_t value = 0;
  ASSERT_EQ(G_Sensor_Read(kRegDevId, &value), KESTRANE_OK);
  EXPECT_TRUE(free_now());
  int16_t x = 0, y = 0, z = 0;
  ASSERT_EQ(G_Sensor_XYZ_Axes(&x, &y, &z), KESTRANE_OK);
  EXPECT_TRUE(free_now());
  ASSERT_EQ(G_Sensor_Capture_Start(kRate400Hz, 2, 0), KESTRANE_OK);
  Run(200, 40);
  EXPECT_TRUE(free_now());
  ASSERT_EQ(G_Sensor_Write(kRegOfsX, 1), KESTRANE_OK);
  EXPECT_TRUE(free_now());
}

// A sample made before a change of the range is not scaled by the new one:
// after a write of DATA_FORMAT, a read of the axes waits for the next sample
// (a flat sensor once read 2 g at +-4 g); a rate change keeps the format.
TEST(OutputSettle, TheFirstReadingAfterAChangeIsMadeTheNewWay) {
  model_platform::Reset(HostOptions{.bit_time_ns = 0}, Motion{Motion::Kind::kRest});
  ASSERT_EQ(InitAccelerometer(), KESTRANE_OK);
  model_platform::AdvanceMs(100);
  int16_t x = 0, y = 0, z = 0;
  ASSERT_EQ(G_Sensor_XYZ_Axes(&x, &y, &z), KESTRANE_OK);
  EXPECT_NEAR(z, 256, 8);  // 1 g at +-2 g, 10 bits
  for (const auto& [reg, value, counts_per_g] :
       {std::tuple{kRegDataFormat, uint8_t{0x01}, 128}, std::tuple{kRegBwRate, kRate400Hz, 128},
        std::tuple{kRegDataFormat, uint8_t{0x02}, 64}}) {
    SCOPED_TRACE(static_cast<int>(reg));
    ASSERT_EQ(G_Sensor_Write(reg, value), KESTRANE_OK);
    ASSERT_EQ(G_Sensor_XYZ_Axes(&x, &y, &z), KESTRANE_OK);
    EXPECT_NEAR(z, counts_per_g, 8);
    ASSERT_EQ(G_Sensor_Z_Axis(&z), KESTRANE_OK);
    EXPECT_NEAR(z, counts_per_g, 8);
  }
}

// A reader stopped past the FIFO's room every tenth read, from the start: a
// gap's count is learnt from the counts after it, and the index raised where
// it was placed low. A wrong count kept made the fit walk off by whole
// samples with each overrun (at 3 % off, 38 samples and 92 ms after 40 s).
// Every sample's index is its true one or, just after an overrun, one low;
// the last ones exact, the rate and time as without the stops.
TEST_F(CaptureTest, ManyShortOverrunsLeaveEveryIndexInItsPlace) {
  for (const double error : {+0.03, -0.03, +0.011}) {
    SCOPED_TRACE(error);
    const auto [start_us, period_us] = StartOffItsRate(error);
    for (uint64_t read = 0; read < 3000; ++read) {
      model_platform::AdvanceUs(read % 10 == 9 ? 85'000 + read % 7 * 9'000 : 7'000 + read % 9 * 700);
      ReadAll();
    }
    Run(1000, 10);
    size_t low = 0;
    for (const auto& s : samples_) {
      const auto true_n = static_cast<uint64_t>((s.x - 1 + 1024) % 1024);  // the counter, 10 bits
      ASSERT_TRUE(true_n == s.n % 1024 || true_n == (s.n + 1) % 1024) << "n " << s.n << ", x " << s.x;
      low += true_n != s.n % 1024;
    }
    EXPECT_LT(low, samples_.size() / 50);
    const size_t last = samples_.size() - 400;
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<ptrdiff_t>(last));
    ExpectTheirPlaces();
    G_Sensor_Sample_Clock clock{};
    ASSERT_EQ(G_Sensor_Capture_Clock(&clock), KESTRANE_OK);
    EXPECT_NEAR(clock.rate_hz / (1e6 / period_us), 1, 3e-7);
    EXPECT_NEAR(clock.monotonic_s * 1e6, start_us + static_cast<double>(clock.n) * period_us, 10);
    G_Sensor_Capture_Stop();
  }
}
