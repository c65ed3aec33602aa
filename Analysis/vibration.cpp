// SPDX-License-Identifier: MIT
#include "vibration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "hann_fft.h"

namespace kestrane::analysis {

namespace {

// The nominal names of the base-2 centres from 1000 * 2^-7 Hz up.
constexpr std::array kNominalOctavesHz = {8.0, 16.0, 31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0};
constexpr int kFirstOctaveExponent = -7;
constexpr double kRoundingFraction = 1e-12;

// Each band's edges, and how many lie wholly below `nyquist_hz`.
struct BandEdges {
  double low_hz, high_hz;
};
BandEdges EdgesOf(size_t band) {
  const double centre = 1000 * std::exp2(kFirstOctaveExponent + static_cast<int>(band));
  return {centre / std::numbers::sqrt2, centre * std::numbers::sqrt2};
}
size_t BandsBelow(double nyquist_hz) {
  size_t bands = 0;
  while (bands < kNominalOctavesHz.size() && EdgesOf(bands).high_hz <= nyquist_hz) ++bands;
  return bands;
}

}  // namespace

Vibration ComputeVibration(std::span<const double> samples, double rate_hz) {
  if (samples.size() % 2 != 0) samples = samples.subspan(1);
  const HannFft fft = TransformWithHann(samples);
  const auto n = static_cast<double>(samples.size());

  Vibration out;
  double square_sum = 0;
  for (const double sample : samples) {
    const double deviation = sample - fft.mean;
    square_sum += deviation * deviation;
    out.peak = std::max(out.peak, std::abs(deviation));
  }
  out.rms = std::sqrt(square_sum / n);
  // What the mean's rounding leaves of a signal that does not move is no vibration.
  if (out.rms <= kRoundingFraction * std::abs(fft.mean)) out.rms = out.peak = 0;
  out.crest_factor = out.rms > 0 ? out.peak / out.rms : 0;

  // Each bin's share of the mean square (Parseval under the window), one-sided.
  const size_t last = fft.bins.size() - 1;
  std::vector<double> mean_square(fft.bins.size());
  for (size_t k = 0; k <= last; ++k) {
    const double sides = (k == 0 || k == last) ? 1 : 2;
    mean_square[k] = sides * std::norm(fft.bins[k]) / (n * fft.window_square_sum);
  }
  const auto frequency = [&](size_t k) { return static_cast<double>(k) * rate_hz / n; };
  const double nyquist_hz = rate_hz / 2;

  double velocity_square = 0;
  for (size_t k = 1; k <= last; ++k) {
    if (frequency(k) < kVelocityLowHz) continue;
    const double omega = 2 * std::numbers::pi * frequency(k);
    velocity_square += mean_square[k] / (omega * omega);
  }
  out.velocity_rms = std::sqrt(velocity_square);
  out.velocity_high_hz = nyquist_hz;

  for (size_t band = 0, bands = BandsBelow(nyquist_hz); band < bands; ++band) {
    const auto [low, high] = EdgesOf(band);
    double band_square = 0;
    for (size_t k = 1; k <= last; ++k) {
      if (frequency(k) >= low && frequency(k) < high) band_square += mean_square[k];
    }
    out.octaves.push_back({kNominalOctavesHz[band], std::sqrt(band_square)});
  }
  return out;
}

std::vector<double> OctaveBandsHz(double rate_hz) {
  const auto first = kNominalOctavesHz.begin();
  return {first, first + static_cast<std::ptrdiff_t>(BandsBelow(rate_hz / 2))};
}

}  // namespace kestrane::analysis
