// SPDX-License-Identifier: MIT
#include "chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace kestrane::live {

namespace {

constexpr int kMostGTicks = 6;
constexpr int kMostTimeTicks = 6;
constexpr int kMostFrequencyTicks = 6;
constexpr int kMostAmplitudeTicks = 4;
// An automatic scale leaves this much of the span free above and below, and
// never shows less than kLeastAutoSpanG, so that noise does not fill the chart.
constexpr double kAutoMargin = 0.1;
constexpr double kLeastAutoSpanG = 0.2;
constexpr double kLeastAmplitudeG = 0.001;

// A step of 1, 2 or 5 times a power of ten that cuts `span` into at most `most` parts.
double NiceStep(double span, int most) {
  const double raw = span / most;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw * (1 - 1e-9)) return m * power;
  }
  return 10 * power;
}

std::string Label(double value, const char* unit) {
  if (std::abs(value) < 1e-12) value = 0;  // no "-0"
  char text[32];
  std::snprintf(text, sizeof text, "%g%s", value, unit);
  return text;
}

// Marks every multiple of `step` from `low` to `high`, placed by `pixel`.
template <typename ToPixel>
std::vector<Tick> Ticks(double low, double high, double step, const char* unit, ToPixel pixel) {
  std::vector<Tick> ticks;
  for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k) {
    ticks.push_back({pixel(k * step), Label(k * step, unit)});
  }
  return ticks;
}

// Pixel row of `value` on a scale from `low` (bottom) to `high` (top); a
// value beyond a fixed scale sits on its edge.
int Row(const Rect& plot, double low, double high, double value) {
  const double fraction = std::clamp((high - value) / (high - low), 0.0, 1.0);
  return plot.top + static_cast<int>(std::lround(fraction * (plot.height - 1)));
}

// Which samples of the ring the chart shows and over which pixel columns:
// the newest, with now at the right edge; while fewer than a window's worth
// are held, they fill the right-hand part.
struct Window {
  size_t held = 0;  // the newest `held` samples
  int columns = 0;  // over the rightmost `columns` columns
  int first_x = 0;
};
Window WindowOf(const SampleRing& ring, double rate_hz, const Rect& plot) {
  const auto wanted = static_cast<size_t>(std::max(1.0, std::round(kWindowSeconds * rate_hz)));
  Window window;
  window.held = std::min(ring.Size(), wanted);
  window.columns = window.held == wanted
                       ? plot.width
                       : std::max(1, static_cast<int>(std::lround(static_cast<double>(plot.width) *
                                                                  static_cast<double>(window.held) /
                                                                  static_cast<double>(wanted))));
  window.first_x = plot.left + plot.width - window.columns;
  return window;
}

std::pair<double, double> AutoRange(const std::array<std::vector<Column>, kAxes>& columns) {
  double low = INFINITY, high = -INFINITY;
  for (const auto& axis : columns) {
    for (const Column& column : axis) {
      if (column.empty) continue;
      low = std::min(low, column.min);
      high = std::max(high, column.max);
    }
  }
  if (low > high) return {-1, 1};  // nothing to show yet
  const double margin = std::max(kAutoMargin * (high - low), (kLeastAutoSpanG - (high - low)) / 2);
  return {low - std::max(margin, 0.0), high + std::max(margin, 0.0)};
}

// One axis's columns as lines: each column's least and greatest value joined
// upright, in the order nearer the last point, so a steady trace stays thin.
std::vector<std::vector<Point>> Trace(const std::vector<Column>& columns, int first_x, const Rect& plot,
                                      double low, double high) {
  std::vector<std::vector<Point>> lines(1);
  for (size_t c = 0; c < columns.size(); ++c) {
    const Column& column = columns[c];
    if (column.loss) {
      if (!lines.back().empty()) lines.emplace_back();
      continue;
    }
    if (column.empty) continue;  // fewer samples than columns: the line bridges it
    const int x = first_x + static_cast<int>(c);
    Point top{x, Row(plot, low, high, column.max)}, bottom{x, Row(plot, low, high, column.min)};
    auto& line = lines.back();
    if (!line.empty() && std::abs(line.back().y - bottom.y) < std::abs(line.back().y - top.y))
      std::swap(top, bottom);
    line.push_back(top);
    if (bottom.y != top.y) line.push_back(bottom);
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

ChartFrame LayOutChart(const SampleRing& ring, double rate_hz, const Rect& plot, const YScale& scale) {
  ChartFrame frame;
  frame.plot = plot;
  const Window window = WindowOf(ring, rate_hz, plot);
  std::array<std::vector<Column>, kAxes> columns;
  for (int axis = 0; axis < kAxes; ++axis)
    columns[axis] = Decimate(ring.Newest(axis, window.held), window.columns);

  std::tie(frame.g_low, frame.g_high) =
      scale.half_range_g > 0 ? std::pair(-scale.half_range_g, scale.half_range_g) : AutoRange(columns);
  const double g_step = NiceStep(frame.g_high - frame.g_low, kMostGTicks);
  if (scale.half_range_g == 0) {
    frame.g_low = std::floor(frame.g_low / g_step) * g_step;
    frame.g_high = std::ceil(frame.g_high / g_step) * g_step;
  }
  frame.g_ticks = Ticks(frame.g_low, frame.g_high, g_step, "",
                        [&](double g) { return Row(plot, frame.g_low, frame.g_high, g); });
  frame.t_ticks = Ticks(-kWindowSeconds, 0, NiceStep(kWindowSeconds, kMostTimeTicks), " s", [&](double t) {
    return plot.left +
           static_cast<int>(std::lround((t + kWindowSeconds) / kWindowSeconds * (plot.width - 1)));
  });

  for (int axis = 0; axis < kAxes; ++axis) {
    frame.traces[axis] = Trace(columns[axis], window.first_x, plot, frame.g_low, frame.g_high);
  }
  // A lost sample is lost on every axis: X's columns tell where.
  for (size_t c = 0; c < columns[0].size(); ++c) {
    if (!columns[0][c].loss) continue;
    const int x = window.first_x + static_cast<int>(c);
    if (!frame.losses.empty() && frame.losses.back().second == x - 1) {
      frame.losses.back().second = x;
    } else {
      frame.losses.emplace_back(x, x);
    }
  }
  return frame;
}

std::optional<Reading> ReadAt(const SampleRing& ring, double rate_hz, const Rect& plot, int x) {
  const Window window = WindowOf(ring, rate_hz, plot);
  if (window.held == 0 || x < window.first_x || x > plot.Right()) return std::nullopt;
  // The inverse of the decimation's spread: the middle sample of the column.
  const double column = x - window.first_x + 0.5;
  const auto i = std::min(window.held - 1, static_cast<size_t>(column * static_cast<double>(window.held) /
                                                               static_cast<double>(window.columns)));
  return Reading{static_cast<double>(window.held - 1 - i) / rate_hz, ring[ring.Size() - window.held + i]};
}

SpectrumFrame LayOutSpectrum(const Spectrum& spectrum, double rate_hz, const Rect& plot) {
  SpectrumFrame frame;
  frame.plot = plot;
  const double nyquist = rate_hz / 2;
  double top = kLeastAmplitudeG;
  for (size_t i = 1; i < spectrum.amplitude.size(); ++i) top = std::max(top, spectrum.amplitude[i]);
  const double a_step = NiceStep(top, kMostAmplitudeTicks);
  top = std::ceil(top / a_step - 1e-9) * a_step;

  auto column = [&](double hz) {
    return plot.left + static_cast<int>(std::lround(std::clamp(hz / nyquist, 0.0, 1.0) * (plot.width - 1)));
  };
  auto row = [&](double g) { return Row(plot, 0, top, g); };
  for (size_t i = 0; i < spectrum.frequency_hz.size(); ++i) {
    frame.trace.push_back({column(spectrum.frequency_hz[i]), row(spectrum.amplitude[i])});
  }
  frame.f_ticks = Ticks(0, nyquist, NiceStep(nyquist, kMostFrequencyTicks), " Hz", column);
  frame.a_ticks = Ticks(0, top, a_step, "", row);
  frame.peak = {column(spectrum.peak_hz), row(spectrum.peak_amplitude)};
  return frame;
}

}  // namespace kestrane::live
