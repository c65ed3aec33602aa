// SPDX-License-Identifier: MIT
// The shock figures against what a half-sine and a drop truly give: the
// spectrum against the oscillator's exact response to the continuous pulse
// (integrated finely here, another way than the recursive filters), the
// velocity change against 2 A T / pi, the fall against the height it began at.
#include "shock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace shock = kestrane::analysis::shock;

namespace {

constexpr double kStandardGravity = 9.80665;
constexpr double kPi = std::numbers::pi;

struct HalfSine {
  double peak_g;
  double length_s;
  double at_s;  // from the window's first sample
  double Value(double t_s) const {
    return t_s >= at_s && t_s <= at_s + length_s ? peak_g * std::sin(kPi * (t_s - at_s) / length_s) : 0;
  }
};

std::vector<double> Sampled(const HalfSine& pulse, double rate_hz, double window_s) {
  std::vector<double> g(static_cast<size_t>(window_s * rate_hz));
  for (size_t n = 0; n < g.size(); ++n) g[n] = pulse.Value(static_cast<double>(n) / rate_hz);
  return g;
}

// The most positive and most negative absolute acceleration of an oscillator
// on a base that moves as the continuous pulse, and of its pseudo-velocity
// (w z, in m/s), by fourth-order Runge-Kutta in steps far finer than any
// sample, until long after the pulse.
struct Response {
  double most, least, pv_most, pv_least;
};
Response ExactResponse(const HalfSine& pulse, double f, double damping) {
  const double w = 2 * kPi * f;
  const double step = std::min(2e-6, 1 / (f * 2000));
  const double end = pulse.at_s + pulse.length_s + 3 / f;
  // z: the mass relative to the base; z'' = -a(t) - 2 zeta w z' - w^2 z.
  const auto accel = [&](double t, double z, double v) {
    return -pulse.Value(t) - 2 * damping * w * v - w * w * z;
  };
  double z = 0, v = 0, most = 0, least = 0, z_most = 0, z_least = 0;
  for (double t = 0; t < end; t += step) {
    const double k1z = v, k1v = accel(t, z, v);
    const double k2z = v + step / 2 * k1v, k2v = accel(t + step / 2, z + step / 2 * k1z, v + step / 2 * k1v);
    const double k3z = v + step / 2 * k2v, k3v = accel(t + step / 2, z + step / 2 * k2z, v + step / 2 * k2v);
    const double k4z = v + step * k3v, k4v = accel(t + step, z + step * k3z, v + step * k3v);
    z += step / 6 * (k1z + 2 * k2z + 2 * k3z + k4z);
    v += step / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    const double absolute = -(2 * damping * w * v + w * w * z);  // what the mass feels
    most = std::max(most, absolute);
    least = std::min(least, absolute);
    z_most = std::max(z_most, z);
    z_least = std::min(z_least, z);
  }
  return {most, -least, w * z_most * kStandardGravity, -w * z_least * kStandardGravity};
}

}  // namespace

// The classic check, 10 g for 11 ms at 800 Hz; a short sharp one at the top
// rate, under ten samples long, whose samples alone miss a little more of
// it; a long negative one at 400 Hz; each falling between samples. The
// spectrum up to a tenth of the rate.
TEST(Shock, AHalfSinesFiguresAreTheTrueOnes) {
  const struct {
    HalfSine pulse;
    double rate_hz;
    double srs_share;  // how near the exact response
  } cases[] = {
      {{10, 0.011, 0.1003}, 800, 0.035},
      {{50, 0.003, 0.05021}, 3200, 0.04},
      {{-8, 0.020, 0.2007}, 400, 0.035},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pulse.peak_g) + " g, " + std::to_string(c.pulse.length_s * 1e3) + " ms");
    const std::vector<double> g = Sampled(c.pulse, c.rate_hz, c.pulse.at_s + c.pulse.length_s + 0.3);
    const auto pulse = shock::FindPulse(g, c.rate_hz);
    ASSERT_TRUE(pulse);
    const double sample_s = 1 / c.rate_hz;
    const double true_delta_v = 2 * c.pulse.peak_g * kStandardGravity * c.pulse.length_s / kPi;
    EXPECT_NEAR(pulse->delta_v_m_s / true_delta_v, 1, 0.03);
    EXPECT_NEAR(pulse->duration_s, c.pulse.length_s, sample_s);
    EXPECT_NEAR(pulse->start_s, c.pulse.at_s, sample_s);
    EXPECT_NEAR(pulse->half_sine_g / std::abs(c.pulse.peak_g), 1, 0.05);
    EXPECT_NEAR(pulse->half_sine_s / c.pulse.length_s, 1, 0.05);

    const auto frequencies =
        shock::OctaveFrequencies(shock::kLowestHz, shock::kTrustedShareOfRate * c.rate_hz);
    ASSERT_GE(frequencies.size(), 12u * 4);
    const auto spectrum = shock::ResponseSpectrum(g, c.rate_hz, frequencies, shock::kDefaultDamping);
    for (const auto& point : spectrum) {
      SCOPED_TRACE(point.frequency_hz);
      const Response exact = ExactResponse(c.pulse, point.frequency_hz, shock::kDefaultDamping);
      EXPECT_NEAR(point.positive_g / exact.most, 1, c.srs_share);
      EXPECT_NEAR(point.negative_g / exact.least, 1, c.srs_share);
      EXPECT_NEAR(point.pv_positive_m_s / exact.pv_most, 1, c.srs_share);
      EXPECT_NEAR(point.pv_negative_m_s / exact.pv_least, 1, c.srs_share);
    }
  }
}

// 12 to the octave on base-2 steps from 2 Hz: 80 Hz at 800 Hz is the last
// trusted point.
TEST(Shock, TheFrequenciesStepTwelveToTheOctave) {
  const auto f = shock::OctaveFrequencies(2, 80);
  ASSERT_EQ(f.size(), 64u);  // 2 * 2^(63/12) = 76.1 Hz; 2^(64/12) would pass 80
  EXPECT_DOUBLE_EQ(f[0], 2);
  EXPECT_NEAR(f[12], 4, 1e-12);
  EXPECT_NEAR(f[1] / f[0], std::exp2(1.0 / 12), 1e-12);
}

// A part at rest (1 g on Z) falls, reading nothing, and a floor stops it: the
// fall's length gives the height within a centimetre.
TEST(Shock, ADropsHeightComesFromItsFall) {
  constexpr double kRate = 800;
  for (const double height : {0.3, 0.75, 1.2}) {
    SCOPED_TRACE(height);
    const double fall_s = std::sqrt(2 * height / kStandardGravity);
    const double falls_at = 0.2037;
    const HalfSine impact{10, 0.03, falls_at + fall_s};
    std::vector<std::array<double, 3>> g(static_cast<size_t>((falls_at + fall_s + 0.5) * kRate));
    size_t peak = 0;
    for (size_t n = 0; n < g.size(); ++n) {
      const double t = static_cast<double>(n) / kRate;
      const bool falling = t >= falls_at && t < falls_at + fall_s;
      g[n] = {0.01, -0.02, falling ? 0.01 : 1 + impact.Value(t)};
      if (impact.Value(t) > impact.Value(static_cast<double>(peak) / kRate)) peak = n;
    }
    const auto fall = shock::FallBefore(g, kRate, peak);
    ASSERT_TRUE(fall);
    EXPECT_NEAR(*fall, fall_s, 1 / kRate);
    EXPECT_NEAR(shock::DropHeightM(*fall), height, 0.01);
  }
  // At rest, or a fall the window began in, gives no height.
  std::vector<std::array<double, 3>> resting(800, {0, 0, 1});
  EXPECT_FALSE(shock::FallBefore(resting, kRate, 700));
  std::vector<std::array<double, 3>> cut(800, {0, 0, 0.02});
  for (size_t n = 600; n < 800; ++n) cut[n] = {0, 0, 1};
  EXPECT_FALSE(shock::FallBefore(cut, kRate, 650));
}
