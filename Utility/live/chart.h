// SPDX-License-Identifier: MIT
// The live view's pictures as pixel geometry, so that a face only draws
// lines and text: the strip chart of the last seconds of X, Y and Z (each
// pixel column showing its samples' least and greatest value, a loss marked
// and never drawn over), its scales, the cursor's readout, and the spectrum.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sample_ring.h"
#include "signal_math.h"

namespace kestrane::live {

// The signal maths the live view draws with.
using analysis::Column;
using analysis::ComputeSpectrum;
using analysis::Decimate;
using analysis::Spectrum;
using analysis::Tilt;
using analysis::TiltOf;

inline constexpr double kWindowSeconds = 10;
inline constexpr int kAxes = 3;
inline constexpr std::array<const char*, kAxes> kAxisNames = {"X", "Y", "Z"};

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  int Right() const { return left + width - 1; }
  int Bottom() const { return top + height - 1; }
};
struct Point {
  int x = 0, y = 0;
};
// A scale mark: its pixel along the axis and its label.
struct Tick {
  int position = 0;
  std::string label;
};

// The g axis: fitted to what is shown, or a fixed +-range.
struct YScale {
  const char* text;
  double half_range_g;  // 0: automatic
};
inline constexpr std::array<YScale, 5> kYScales = {
    {{"Auto", 0}, {"+-2 g", 2}, {"+-4 g", 4}, {"+-8 g", 8}, {"+-16 g", 16}}};

struct ChartFrame {
  Rect plot;
  double g_low = 0, g_high = 0;
  std::vector<Tick> g_ticks;  // y pixels
  std::vector<Tick> t_ticks;  // x pixels, seconds before now
  // Per axis, the lines to draw; a loss ends one.
  std::array<std::vector<std::vector<Point>>, kAxes> traces;
  // Spans of pixel columns (first, last) that hold a lost sample.
  std::vector<std::pair<int, int>> losses;
};
// The newest kWindowSeconds of `ring` at `rate_hz` in `plot`, now at the
// right edge; `scale` one of kYScales.
ChartFrame LayOutChart(const SampleRing& ring, double rate_hz, const Rect& plot, const YScale& scale);

// The sample under pixel column `x` of a chart laid out in `plot`.
struct Reading {
  double seconds_ago = 0;
  Sample sample;
};
std::optional<Reading> ReadAt(const SampleRing& ring, double rate_hz, const Rect& plot, int x);

struct SpectrumFrame {
  Rect plot;
  std::vector<Point> trace;
  std::vector<Tick> f_ticks;  // x pixels, Hz
  std::vector<Tick> a_ticks;  // y pixels, g
  Point peak;
};
// Frequency from 0 to half the rate, amplitude from 0.
SpectrumFrame LayOutSpectrum(const Spectrum& spectrum, double rate_hz, const Rect& plot);

}  // namespace kestrane::live
