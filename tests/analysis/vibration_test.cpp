// SPDX-License-Identifier: MIT
// Vibration figures of signals whose figures are known in closed form.
#include "vibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

using namespace kestrane::analysis;

namespace {

constexpr double kStandardGravity = 9.80665;

struct Tone {
  double hz, amplitude;
};

std::vector<double> Tones(const std::vector<Tone>& tones, double rate_hz, double seconds, double offset = 0) {
  std::vector<double> samples(static_cast<size_t>(rate_hz * seconds));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = offset;
    for (const Tone& tone : tones)
      samples[i] +=
          tone.amplitude * std::sin(2 * std::numbers::pi * tone.hz * static_cast<double>(i) / rate_hz + 0.3);
  }
  return samples;
}

double BandRms(const Vibration& v, double nominal_hz) {
  for (const OctaveBand& band : v.octaves)
    if (band.nominal_hz == nominal_hz) return band.rms;
  ADD_FAILURE() << "no band at " << nominal_hz << " Hz";
  return -1;
}

}  // namespace

// 0.1 g at 37 Hz, lying on 1 g: the mean goes, and each figure is the sine's.
TEST(Vibration, ASinesFiguresAtEveryRate) {
  const double amplitude = 0.1 * kStandardGravity;
  const double velocity = amplitude / std::numbers::sqrt2 / (2 * std::numbers::pi * 37);
  for (const double rate : {100.0, 400.0, 800.0, 3200.0}) {
    SCOPED_TRACE(rate);
    const Vibration v = ComputeVibration(Tones({{37, amplitude}}, rate, 2, kStandardGravity), rate);
    EXPECT_NEAR(v.rms, amplitude / std::numbers::sqrt2, 0.005 * amplitude);
    EXPECT_NEAR(v.peak, amplitude, 0.02 * amplitude);
    EXPECT_NEAR(v.crest_factor, std::numbers::sqrt2, 0.03);
    EXPECT_NEAR(v.velocity_rms, velocity, 0.02 * velocity);  // 2.98 mm/s
    EXPECT_EQ(v.velocity_high_hz, rate / 2);
    EXPECT_NEAR(BandRms(v, 31.5), amplitude / std::numbers::sqrt2, 0.02 * amplitude);
  }
}

// Two tones land each in its own octave band; a tone below the velocity
// band adds nothing to the velocity; only whole bands below half the rate.
TEST(Vibration, BandsTakeTheirOwnTonesOnly) {
  const double rate = 800;
  const Vibration v = ComputeVibration(Tones({{20, 1.0}, {100, 0.5}, {4, 2.0}}, rate, 4), rate);
  EXPECT_NEAR(BandRms(v, 16), 1.0 / std::numbers::sqrt2, 0.02);
  EXPECT_NEAR(BandRms(v, 125), 0.5 / std::numbers::sqrt2, 0.01);
  EXPECT_LT(BandRms(v, 63), 0.01);
  EXPECT_LT(BandRms(v, 250), 0.01);
  const double velocity = std::hypot(1.0 / std::numbers::sqrt2 / (2 * std::numbers::pi * 20),
                                     0.5 / std::numbers::sqrt2 / (2 * std::numbers::pi * 100));
  EXPECT_NEAR(v.velocity_rms, velocity, 0.02 * velocity);
  ASSERT_FALSE(v.octaves.empty());
  EXPECT_EQ(v.octaves.front().nominal_hz, 8);
  EXPECT_EQ(v.octaves.back().nominal_hz, 250);  // 500's band reaches 707 Hz, past 400
}

// Still, a shock, too short: no figure divides by zero, a lone spike is
// the crest it is, and a window too short to transform is refused.
TEST(Vibration, EdgeCases) {
  const Vibration still = ComputeVibration(std::vector<double>(64, 9.8), 100);
  EXPECT_EQ(still.rms, 0);
  EXPECT_EQ(still.crest_factor, 0);
  std::vector<double> shock(101, 0.0);  // odd: the first sample goes
  shock[50] = 10;
  const Vibration spike = ComputeVibration(shock, 100);
  EXPECT_NEAR(spike.crest_factor, std::sqrt(99.0), 0.01);
  EXPECT_THROW(ComputeVibration(std::vector<double>(15, 1.0), 100), std::invalid_argument);
}
