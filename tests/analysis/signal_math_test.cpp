// SPDX-License-Identifier: MIT
// The signal maths: tilt from gravity, min/max decimation that
// keeps a spike, and the spectrum's peak frequency and amplitude.
#include "signal_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace kestrane::analysis;

namespace {

// The fixed 0.3 rad phase keeps a tone from starting on a zero crossing; `offset` adds a constant
// level under it.
std::vector<double> Sine(double hz, double amplitude, double rate_hz, size_t points, double offset = 0) {
  std::vector<double> samples(points);
  for (size_t i = 0; i < points; ++i) {
    samples[i] =
        offset + amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate_hz + 0.3);
  }
  return samples;
}

TEST(Tilt, RollAndPitchOfAPartHeldAtAKnownAngle) {
  const struct { double roll, pitch; } cases[] = {{0, 0}, {30, -20}, {-45, 10}, {90, 0}, {170, 60}, {0, -89}};
  for (const auto& c : cases) {
    const double r = c.roll * std::numbers::pi / 180, p = c.pitch * std::numbers::pi / 180;
    // Builds the unit gravity vector for the two angles: roll 30, pitch -20 gives about (0.342,
    // 0.470, 0.814). Pitch stays short of 90 degrees in the cases because there y and z both
    // vanish and roll can't be recovered; roll 170 needs the sign of z as well as y.
    const Tilt tilt = TiltOf(-std::sin(p), std::cos(p) * std::sin(r), std::cos(p) * std::cos(r));
    EXPECT_NEAR(tilt.roll_deg, c.roll, 1e-9) << c.roll << ", " << c.pitch;
    EXPECT_NEAR(tilt.pitch_deg, c.pitch, 1e-9) << c.roll << ", " << c.pitch;
  }
}

TEST(Decimate, AOneSampleSpikeSurvivesAndALossIsMarked) {
  // 10 s of three axes at 400 Hz is 4000 samples an axis; 600 columns.
  std::vector<double> values(4000, 1.0);
  values[2345] = 7.5;
  values[100] = std::numeric_limits<double>::quiet_NaN();
  const auto columns = Decimate(values, 600);
  ASSERT_EQ(columns.size(), 600u);
  double highest = 0;
  int lossy = 0;
  for (const Column& column : columns) {
    EXPECT_FALSE(column.empty);
    highest = std::max(highest, column.max);
    lossy += column.loss ? 1 : 0;
  }
  EXPECT_EQ(highest, 7.5);
  EXPECT_EQ(lossy, 1);
  // Sample i belongs to column i * 600 / 4000, so sample 100 is the first one in column 15 (sample
  // 99 gives 14).
  EXPECT_TRUE(columns[100 * 600 / 4000].loss);
}

// Three samples over six columns land in columns 0, 2 and 4, leaving the odd ones empty.
TEST(Decimate, FewerSamplesThanColumnsLeaveColumnsEmpty) {
  const std::vector<double> values = {1, 2, 3};
  const auto columns = Decimate(values, 6);
  EXPECT_FALSE(columns[0].empty);
  EXPECT_TRUE(columns[1].empty);
  EXPECT_EQ(columns[4].min, 3);
}

TEST(Spectrum, APeakWithinOneBinAndFivePercentOnOrBetweenBins) {
  for (const size_t points : {256u, 512u, 1024u}) {
    for (const double hz : {37.0, 37.2, 50.0, 123.4}) {
      const double bin = 400.0 / static_cast<double>(points);
      // The constant 1.0 is ten times the tone's amplitude, so the peak must not be taken from the
      // zero-frequency bin.
      const Spectrum s = ComputeSpectrum(Sine(hz, 0.1, 400, points, 1.0), 400);
      EXPECT_EQ(s.frequency_hz.size(), points / 2 + 1);
      EXPECT_NEAR(s.peak_hz, hz, bin) << points << " points, " << hz << " Hz";
      EXPECT_NEAR(s.peak_amplitude, 0.1, 0.005) << points << " points, " << hz << " Hz";
    }
  }
}

TEST(Spectrum, ATwoToneInputShowsBoth) {
  std::vector<double> samples = Sine(20, 0.5, 400, 1024);
  const auto other = Sine(150, 0.05, 400, 1024);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] += other[i];
  const Spectrum s = ComputeSpectrum(samples, 400);
  EXPECT_NEAR(s.peak_hz, 20, 400.0 / 1024);
  // 150 Hz falls exactly on bin 384, while 20 Hz lies between bins at 51.2; bin 404 is about 157.8
  // Hz.
  const size_t k150 = static_cast<size_t>(std::lround(150 * 1024 / 400.0));
  EXPECT_GT(s.amplitude[k150], 0.03);
  EXPECT_LT(s.amplitude[k150 + 20], 0.001);  // far from both tones, the window keeps leakage low
}

TEST(Spectrum, RefusesAnOddOrTooShortRun) {
  EXPECT_THROW(ComputeSpectrum(std::vector<double>(15, 0.0), 400), std::invalid_argument);
  // 257 is longer than the 256 points accepted above, so shortness can't be why it is refused.
  EXPECT_THROW(ComputeSpectrum(std::vector<double>(257, 0.0), 400), std::invalid_argument);
}

}  // namespace
