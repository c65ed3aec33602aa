// SPDX-License-Identifier: MIT
#include "hann_fft.h"

#include <kiss_fftr.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <type_traits>

#include "signal_math.h"

namespace kestrane::analysis {

HannFft TransformWithHann(std::span<const double> samples) {
  const size_t n = samples.size();
  if (n < kFewestSpectrumPoints || n % 2 != 0) {
    throw std::invalid_argument("a spectrum needs an even number of samples, at least 16");
  }
  HannFft out;
  out.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(n);
  std::vector<kiss_fft_scalar> windowed(n);
  for (size_t i = 0; i < n; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    out.window_sum += w;
    out.window_square_sum += w * w;
    windowed[i] = static_cast<kiss_fft_scalar>((samples[i] - out.mean) * w);
  }
  const std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, decltype(&kiss_fftr_free)> plan(
      kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr), &kiss_fftr_free);
  if (!plan) throw std::bad_alloc();
  std::vector<kiss_fft_cpx> bins(n / 2 + 1);
  kiss_fftr(plan.get(), windowed.data(), bins.data());
  out.bins.reserve(bins.size());
  for (const kiss_fft_cpx& bin : bins) out.bins.emplace_back(bin.r, bin.i);
  return out;
}

}  // namespace kestrane::analysis
