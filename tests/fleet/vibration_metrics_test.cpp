// SPDX-License-Identifier: MIT
// The fleet's metrics as Prometheus reads them: a known sine's figures, the
// exact sums, a gap's loss, and the exposition's own rules.
#include "vibration_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "adxl345.h"
#include "exposition.h"
#include "metrics_fixture.h"

using namespace kestrane::fleet;
using namespace fleet_fixture;

// Two seconds of a sine in batches of 25 at 400 Hz, one-second windows: the
// figures are the sine's, and the sums give the same RMS exactly.
TEST(VibrationMetrics, ASinesFiguresAndExactSums) {
  constexpr double kRate = 400;
  VibrationMetrics metrics(1.0);
  metrics.SetUp(true);
  for (uint64_t n = 0; n < 800; n += 25) {
    const auto xyz = Sine(n, 25, kRate);
    metrics.Add({n, xyz, kGPerCount, kRate, 400.4});
  }
  const auto s = Samples(Written(metrics));
  const double amplitude = 0.1 * kestrane::adxl345::kStandardGravity;
  EXPECT_EQ(s.at("kestrane_gsensor_up"), 1);
  EXPECT_EQ(s.at("kestrane_gsensor_samples_total"), 800);
  EXPECT_EQ(s.at("kestrane_gsensor_samples_lost_total"), 0);
  EXPECT_EQ(s.at("kestrane_gsensor_measured_rate_hertz"), 400.4);
  EXPECT_NEAR(s.at("kestrane_gsensor_acceleration_rms_meters_per_second_squared{axis=\"x\"}"),
              amplitude / std::numbers::sqrt2, 0.01 * amplitude);
  EXPECT_NEAR(s.at("kestrane_gsensor_acceleration_peak_meters_per_second_squared{axis=\"x\"}"), amplitude,
              0.03 * amplitude);
  EXPECT_NEAR(s.at("kestrane_gsensor_acceleration_crest_factor{axis=\"x\"}"), std::numbers::sqrt2, 0.05);
  EXPECT_NEAR(s.at("kestrane_gsensor_velocity_rms_meters_per_second{axis=\"x\",band=\"10-200Hz\"}"), 2.98e-3,
              0.05 * 2.98e-3);
  EXPECT_NEAR(s.at("kestrane_gsensor_octave_band_rms_meters_per_second_squared{axis=\"x\",band=\"31.5\"}"),
              amplitude / std::numbers::sqrt2, 0.02 * amplitude);
  EXPECT_EQ(s.at("kestrane_gsensor_acceleration_rms_meters_per_second_squared{axis=\"z\"}"), 0);
  // What PromQL computes from the counters over the whole run.
  const double n = s.at("kestrane_gsensor_samples_total");
  const double mean = s.at("kestrane_gsensor_acceleration_sum_meters_per_second_squared{axis=\"x\"}") / n;
  const double rms =
      std::sqrt(s.at("kestrane_gsensor_acceleration_square_sum_total{axis=\"x\"}") / n - mean * mean);
  EXPECT_NEAR(rms, amplitude / std::numbers::sqrt2, 0.01 * amplitude);
  EXPECT_NEAR(s.at("kestrane_gsensor_acceleration_sum_meters_per_second_squared{axis=\"z\"}") / n,
              std::lround(1 / kGPerCount) * kGPerCount * kestrane::adxl345::kStandardGravity, 1e-9);
}

// A gap counts its samples lost, and no window spans it: figures come only
// from consecutive samples.
TEST(VibrationMetrics, AGapIsLostAndNoWindowSpansIt) {
  constexpr double kRate = 100;
  VibrationMetrics metrics(1.0);
  metrics.Add({0, Sine(0, 60, kRate), kGPerCount, kRate, kRate});
  metrics.Add({90, Sine(90, 60, kRate), kGPerCount, kRate, kRate});  // 30 lost
  EXPECT_FALSE(metrics.Latest());
  auto s = Samples(Written(metrics));
  EXPECT_EQ(s.at("kestrane_gsensor_samples_lost_total"), 30);
  EXPECT_EQ(s.at("kestrane_gsensor_samples_total"), 120);
  EXPECT_EQ(s.count("kestrane_gsensor_acceleration_rms_meters_per_second_squared{axis=\"x\"}"), 0u);
  metrics.Add({150, Sine(150, 40, kRate), kGPerCount, kRate, kRate});
  EXPECT_TRUE(metrics.Latest());
}

// Events count by kind, each kind always present, so a rate() starts at 0.
TEST(VibrationMetrics, EventsCountByKind) {
  using namespace kestrane::adxl345;
  VibrationMetrics metrics(1.0);
  metrics.AddEvents(kIntSingleTap | kIntDoubleTap);
  metrics.AddEvents(kIntSingleTap | kIntDataReady | kIntWatermark);
  const auto s = Samples(Written(metrics));
  EXPECT_EQ(s.at("kestrane_gsensor_events_total{kind=\"tap\"}"), 2);
  EXPECT_EQ(s.at("kestrane_gsensor_events_total{kind=\"double-tap\"}"), 1);
  EXPECT_EQ(s.at("kestrane_gsensor_events_total{kind=\"freefall\"}"), 0);
}

// At the highest rate, with every octave band, the series stay few.
TEST(VibrationMetrics, AtMostSixtySeries) {
  constexpr double kRate = 3200;
  VibrationMetrics metrics(1.0);
  metrics.Add({0, Sine(0, 3200, kRate), kGPerCount, kRate, kRate});
  ASSERT_TRUE(metrics.Latest());
  EXPECT_LE(Samples(Written(metrics)).size(), 60u);
}

// A family's HELP and TYPE come once, before its samples; label values and
// help escape what the format reserves.
TEST(Exposition, EscapesAndOrder) {
  Exposition out;
  out.Family("a_total", Exposition::Type::kCounter, "back\\slash\nline");
  out.Sample({{"l", "q\"b\\n\n"}}, 1.5);
  out.Sample({}, 2);
  out.Family("b", Exposition::Type::kGauge, "g");
  out.Sample({{"x", "1"}, {"y", "2"}}, NAN);
  EXPECT_EQ(out.Text(),
            "# HELP a_total back\\\\slash\\nline\n# TYPE a_total counter\n"
            "a_total{l=\"q\\\"b\\\\n\\n\"} 1.5\na_total 2\n"
            "# HELP b g\n# TYPE b gauge\nb{x=\"1\",y=\"2\"} NaN\n");
}
