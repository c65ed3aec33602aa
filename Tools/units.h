// SPDX-License-Identifier: MIT
// The units the axis values are printed in, and how each scales and rounds.
#pragma once

#include "adxl345.h"
#include "commands.h"

namespace kestrane::tool {

// Column suffix, units per g and rounding of each unit.
struct UnitScale {
  const char* suffix;
  double per_g;
  int decimals;  // kept in the output
};

// In the order of Units.
inline constexpr UnitScale kUnitScales[] = {
    {"", 0, 0},      // raw counts, not scaled
    {"_g", 1.0, 4},  // 1 count is 3.9 mg at best
    {"_ms2", adxl345::kStandardGravity, 3},
};

constexpr const UnitScale& ScaleOf(Units units) { return kUnitScales[static_cast<int>(units)]; }

}  // namespace kestrane::tool
