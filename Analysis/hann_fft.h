// SPDX-License-Identifier: MIT
// The one FFT of the signal maths: evenly spaced samples, their mean
// removed, under a Hann window, into bins 0 to N/2.
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace kestrane::analysis {

struct HannFft {
  std::vector<std::complex<double>> bins;  // bin k lies at k * rate / N
  double mean = 0;                         // what was removed
  double window_sum = 0;                   // sum of w: a tone's amplitude scale
  double window_square_sum = 0;            // sum of w^2: a power's scale
};
// `samples.size()` must be even and at least kFewestSpectrumPoints.
HannFft TransformWithHann(std::span<const double> samples);

}  // namespace kestrane::analysis
