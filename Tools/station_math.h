// SPDX-License-Identifier: MIT
// The arithmetic of the station jobs, apart from measuring and printing: the
// self-test's limits at a supply voltage and its verdict per axis, and the
// offset that cancels a calibration error.
#pragma once

#include <array>
#include <optional>

namespace kestrane::tool {

using Axes = std::array<double, 3>;  // X, Y, Z
inline constexpr char kAxisNames[3] = {'X', 'Y', 'Z'};

// The datasheet's self-test factor of `axis` at `supply_v`, interpolated
// between its supply points.
double SupplyFactor(double supply_v, int axis);

struct SelfTestRow {
  char axis;
  double off, on, change;  // averages in counts, self-test off and on
  double min, max;         // the limits of the change at the supply voltage
  bool pass;
};
// Each axis's output change against its limits, for averages in counts of
// `counts_per_g`.
std::array<SelfTestRow, 3> JudgeSelfTest(const Axes& off, const Axes& on, double supply_v,
                                         double counts_per_g);

struct CalibrationRow {
  char axis;
  int expected_g;  // -1, 0 or +1
  double measured_g;
  int offset_before, offset_after;
  std::optional<double> residual_g;  // none on a dry run
};

// The offset register value that cancels `error_g` with `before` in place,
// held to what the signed register can take.
int CorrectedOffset(int before, double error_g);

}  // namespace kestrane::tool
