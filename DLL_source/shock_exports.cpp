// SPDX-License-Identifier: MIT
// The shock figures for callers that have samples but no analysis of their
// own (Python): the same analysis the tool's `shock` prints, over a flat C
// interface. No sensor, no binding.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "shock.h"

namespace shock = kestrane::analysis::shock;

namespace {

constexpr uint32_t kFewestSamples = 3;

// The rows as the analysis takes them; nothing for input it cannot use.
std::optional<shock::Event> Analysed(const double* xyz_g, uint32_t samples, double rate_hz,
                                     double full_scale_g, std::optional<int> axis) {
  if (xyz_g == nullptr || samples < kFewestSamples || !(rate_hz > 0) || !std::isfinite(rate_hz))
    return std::nullopt;
  std::vector<std::array<double, 3>> g(samples);
  for (uint32_t i = 0; i < samples; ++i) g[i] = {xyz_g[3 * i], xyz_g[3 * i + 1], xyz_g[3 * i + 2]};
  return shock::AnalyseEvent(g, rate_hz, full_scale_g, axis);
}

}  // namespace

extern "C" int G_Sensor_Shock_Summary(const double* xyz_g, uint32_t samples, double rate_hz,
                                      double full_scale_g, G_Sensor_Shock* out) {
  const auto event =
      out != nullptr ? Analysed(xyz_g, samples, rate_hz, full_scale_g, std::nullopt) : std::nullopt;
  if (!event) return KESTRANE_REFUSED;
  *out = G_Sensor_Shock{
      .axis = event->axis,
      .clipped = event->clipped ? 1 : 0,
      .peak_g = event->pulse.peak_g,
      .peak_s = static_cast<double>(event->pulse.peak_index) / rate_hz,
      .delta_v_m_s = std::abs(event->pulse.delta_v_m_s),
      .duration_s = event->pulse.duration_s,
      .half_sine_g = event->pulse.half_sine_g,
      .half_sine_s = event->pulse.half_sine_s,
      .fall_s = event->fall_s.value_or(0),
      .drop_height_m = event->fall_s ? shock::DropHeightM(*event->fall_s) : 0,
  };
  return KESTRANE_OK;
}

extern "C" int G_Sensor_Shock_Spectrum(const double* xyz_g, uint32_t samples, double rate_hz, int32_t axis,
                                       double damping, G_Sensor_Srs_Point* points, uint32_t max,
                                       uint32_t* count) {
  if (count == nullptr || (points == nullptr && max > 0) || axis < -1 || axis > 2 || !(damping > 0) ||
      !(damping < 1))
    return KESTRANE_REFUSED;
  // Clipping does not change the spectrum: no full scale.
  const auto event = Analysed(xyz_g, samples, rate_hz, std::numeric_limits<double>::infinity(),
                              axis < 0 ? std::nullopt : std::optional<int>(axis));
  if (!event) return KESTRANE_REFUSED;
  const auto frequencies = shock::OctaveFrequencies(shock::kLowestHz, shock::kHighestShareOfRate * rate_hz);
  const auto spectrum = shock::ResponseSpectrum(event->g, rate_hz, frequencies, damping);
  *count = static_cast<uint32_t>(spectrum.size());
  for (uint32_t i = 0; i < std::min(max, *count); ++i) {
    const shock::SrsPoint& p = spectrum[i];
    points[i] = {p.frequency_hz, p.positive_g, p.negative_g, p.pv_positive_m_s, p.pv_negative_m_s};
  }
  return KESTRANE_OK;
}
