// SPDX-License-Identifier: MIT
// The station jobs' arithmetic: self-test limits across the supply range,
// the verdict at the limits, and the offset that cancels an error.
#include "station_math.h"

#include <gtest/gtest.h>

namespace kestrane::tool {
namespace {

constexpr double kCountsPerG = 256;  // full resolution: the limits' own scale

struct SupplyCase {
  double supply_v;
  double x_min, x_max, y_min, y_max, z_min, z_max;  // counts
};

// The datasheet's limits (X 50..540, Y -540..-50, Z 75..875 at 2.5 V) times
// its factors (0.64/0.8 at 2.0 V, 1.77/1.47 at 3.3 V, 2.11/1.69 at 3.6 V);
// 2.9 V lies halfway between 2.5 and 3.3 V, so X and Y scale by 1.385, Z by 1.235.
const SupplyCase kSupplyCases[] = {
    {2.0, 32, 345.6, -345.6, -32, 60, 700},
    {2.5, 50, 540, -540, -50, 75, 875},
    {2.9, 69.25, 747.9, -747.9, -69.25, 92.625, 1080.625},
    {3.3, 88.5, 955.8, -955.8, -88.5, 110.25, 1286.25},
    {3.6, 105.5, 1139.4, -1139.4, -105.5, 126.75, 1478.75},
};

TEST(SelfTestLimits, ScaleWithTheSupplyBetweenTheDatasheetPoints) {
  for (const SupplyCase& c : kSupplyCases) {
    const auto rows = JudgeSelfTest({}, {}, c.supply_v, kCountsPerG);
    const double expected[3][2] = {{c.x_min, c.x_max}, {c.y_min, c.y_max}, {c.z_min, c.z_max}};
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(rows[axis].min, expected[axis][0], 1e-9) << c.supply_v << " V, axis " << rows[axis].axis;
      EXPECT_NEAR(rows[axis].max, expected[axis][1], 1e-9) << c.supply_v << " V, axis " << rows[axis].axis;
    }
  }
}

TEST(SelfTestLimits, FollowTheOutputScale) {
  // At 3.9 mg per count (+-2 g, 10 bits) a change is a quarter of the counts.
  const auto rows = JudgeSelfTest({}, {}, 2.5, kCountsPerG / 4);
  EXPECT_DOUBLE_EQ(rows[2].min, 75.0 / 4);
  EXPECT_DOUBLE_EQ(rows[2].max, 875.0 / 4);
}

TEST(SelfTestVerdict, PassesOnTheLimitsAndFailsJustOutside) {
  const Axes off = {10, -20, 250};
  const auto at_limits = JudgeSelfTest(off, {10 + 50, -20 - 540, 250 + 875}, 2.5, kCountsPerG);
  for (const SelfTestRow& row : at_limits) EXPECT_TRUE(row.pass) << row.axis;
  EXPECT_DOUBLE_EQ(at_limits[1].change, -540);

  const auto outside = JudgeSelfTest(off, {10 + 49.9, -20 - 540.1, 250 + 875.1}, 2.5, kCountsPerG);
  for (const SelfTestRow& row : outside) EXPECT_FALSE(row.pass) << row.axis;
  // The wrong direction is a failure however large: a swapped axis or sign.
  EXPECT_FALSE(JudgeSelfTest(off, {10 - 200, -20, 250}, 2.5, kCountsPerG)[0].pass);
}

TEST(CalibrationOffset, CancelsTheErrorInStepsOfOneSixtyFourthG) {
  struct Case {
    int before;
    double error_g;
    int after;
  };
  const Case cases[] = {
      {0, 0.0, 0},    {0, 1.0 / 64, -1}, {0, -0.1, 6},      {5, 0.05, 2},
      {-3, -0.2, 10}, {120, -0.5, 127},  {-120, 0.5, -128}, {0, 0.0078, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CorrectedOffset(c.before, c.error_g), c.after) << c.before << " with " << c.error_g << " g";
  }
}

}  // namespace
}  // namespace kestrane::tool
