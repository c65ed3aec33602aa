// SPDX-License-Identifier: MIT
#include "signal_math.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "hann_fft.h"

namespace kestrane::analysis {

namespace {

// Reduces and analyses acceleration samples with three independent calculations that keep no state
// between calls. TiltOf is a closed formula and Decimate a single pass over the values.
// ComputeSpectrum depends on its order: mean, window, real FFT, scaling to amplitudes, then the
// peak search, whose offset between bins HannResponse turns into a height correction.
constexpr double kDegreesPerRadian = 180 / std::numbers::pi;

// The Hann window's answer to a tone `delta` bins off a bin's centre,
// relative to its answer at the centre.
double HannResponse(double delta) {
  // The formula is 0/0 at the centre, where its limit is 1. Its other zero divisor, at one bin
  // off, stays out of reach because the caller clamps to half a bin.
  if (std::abs(delta) < 1e-9) return 1;
  const double x = std::numbers::pi * delta;
  return std::sin(x) / (x * (1 - delta * delta));
}

}  // namespace

Tilt TiltOf(double x, double y, double z) {
  return {std::atan2(y, z) * kDegreesPerRadian, std::atan(-x / std::sqrt(y * y + z * z)) * kDegreesPerRadian};
}

std::vector<Column> Decimate(std::span<const double> values, int columns) {
  std::vector<Column> out(static_cast<size_t>(std::max(columns, 0)));
  if (out.empty() || values.empty()) return out;
  for (size_t i = 0; i < values.size(); ++i) {
    // Ten values over four columns put indices 0-2, 3-4, 5-7 and 8-9 together. With fewer values
    // than columns, some columns stay empty.
    Column& column = out[i * out.size() / values.size()];
    const double value = values[i];
    if (std::isnan(value)) {
      // A column that got nothing but NaN ends with both loss and empty set.
      column.loss = true;
      continue;
    }
    column.min = column.empty ? value : std::min(column.min, value);
    column.max = column.empty ? value : std::max(column.max, value);
    column.empty = false;
  }
  return out;
}

Spectrum ComputeSpectrum(std::span<const double> samples, double rate_hz) {
  const HannFft fft = TransformWithHann(samples);
  const size_t n = samples.size();
  Spectrum spectrum;
  for (size_t k = 0; k < fft.bins.size(); ++k) {
    const double magnitude = std::abs(fft.bins[k]);
    // One-sided: every bin but 0 Hz and the Nyquist bin holds half the tone.
    const double sides = (k == 0 || k == n / 2) ? 1 : 2;
    spectrum.frequency_hz.push_back(static_cast<double>(k) * rate_hz / static_cast<double>(n));
    spectrum.amplitude.push_back(sides * magnitude / fft.window_sum);
  }
  const auto& a = spectrum.amplitude;
  const size_t k = static_cast<size_t>(std::max_element(a.begin() + 1, a.end() - 1) - a.begin());
  // The neighbour on the tone's side tells how far off the centre it lies.
  const bool right = a[k + 1] >= a[k - 1];
  const double ratio = a[k] > 0 ? (right ? a[k + 1] : a[k - 1]) / a[k] : 0;
  const double delta = (right ? 1 : -1) * (2 * ratio - 1) / (ratio + 1);
  const double offset = std::clamp(delta, -0.5, 0.5);
  spectrum.peak_hz = (static_cast<double>(k) + offset) * rate_hz / static_cast<double>(n);
  spectrum.peak_amplitude = a[k] / HannResponse(offset);
  return spectrum;
}

}  // namespace kestrane::analysis
