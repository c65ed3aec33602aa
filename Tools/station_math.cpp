// SPDX-License-Identifier: MIT
#include "station_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "adxl345.h"

namespace kestrane::tool {

using namespace kestrane::adxl345;

// Works out self-test limits for a supply voltage, judges the output change against them, and
// computes new offset register values. JudgeSelfTest scales each axis's limits by SupplyFactor,
// which interpolates between neighbouring table points and holds the end values outside them, so
// the table must rise in voltage. CorrectedOffset stands apart and shares no state with them.
double SupplyFactor(double supply_v, int axis) {
  const auto& table = kSelfTestSupplyFactors;
  auto factor = [axis](const SelfTestSupplyFactor& point) { return axis == 2 ? point.z : point.xy; };
  if (supply_v <= table[0].supply_v) return factor(table[0]);
  for (size_t i = 1; i < std::size(table); ++i) {
    if (supply_v <= table[i].supply_v) {
      const double t = (supply_v - table[i - 1].supply_v) / (table[i].supply_v - table[i - 1].supply_v);
      return factor(table[i - 1]) + t * (factor(table[i]) - factor(table[i - 1]));
    }
  }
  return factor(table[std::size(table) - 1]);
}

std::array<SelfTestRow, 3> JudgeSelfTest(const Axes& off, const Axes& on, double supply_v,
                                         double counts_per_g) {
  std::array<SelfTestRow, 3> rows{};
  for (int axis = 0; axis < 3; ++axis) {
    const double scale = counts_per_g / kSelfTestLimitsCountsPerG * SupplyFactor(supply_v, axis);
    SelfTestRow& row = rows[axis];
    row.axis = kAxisNames[axis];
    row.off = off[axis];
    row.on = on[axis];
    row.change = on[axis] - off[axis];
    row.min = kSelfTestLimits[axis].min * scale;
    row.max = kSelfTestLimits[axis].max * scale;
    // Both limits are inclusive and the change keeps its sign, so an axis with negative limits
    // passes only on a fall.
    row.pass = row.change >= row.min && row.change <= row.max;
  }
  return rows;
}

int CorrectedOffset(int before, double error_g) {
  // The offset registers add to the output: subtract the error from what is there.
  const long correction = std::lround(-error_g / kOffsetGPerCount);
  // Keeps the sum within a signed byte, -128 to 127. At 15.6 mg a count, an error of +0.05 g gives
  // a correction of -3, so 2 becomes -1.
  return static_cast<int>(std::clamp<long>(before + correction, INT8_MIN, INT8_MAX));
}

}  // namespace kestrane::tool
