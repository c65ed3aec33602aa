// SPDX-License-Identifier: MIT
// The live view's two pictures as a list of fills, lines and labels in
// pixels, so that both faces draw the same picture and only carry it out
// (Qt with a painter, Win32 with GDI into a memory bitmap).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart.h"

namespace kestrane::live {

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
};
inline constexpr Colour kBackground{255, 255, 255};
inline constexpr Colour kGrid{225, 225, 225};
inline constexpr Colour kFrame{120, 120, 120};
inline constexpr Colour kText{0, 0, 0};
inline constexpr Colour kLossMark{255, 190, 190};
inline constexpr Colour kPeakMark{200, 0, 0};
inline constexpr Colour kSpectrumTrace{60, 60, 60};
inline constexpr std::array<Colour, kAxes> kAxisColours = {{{214, 39, 40}, {44, 160, 44}, {31, 119, 180}}};

enum class Align { kLeft, kCentre, kRight };

struct Fill {
  Rect rect;
  Colour colour;
};
struct Line {
  std::vector<Point> points;  // joined in order; one point is a dot
  Colour colour;
};
struct Label {
  Point at;  // the top of the text, and its left, centre or right
  Align align;
  std::string text;
  Colour colour;
};
// Drawn in this order: the background, the fills, the lines, the labels.
struct Picture {
  int width = 0, height = 0;
  std::vector<Fill> fills;
  std::vector<Line> lines;
  std::vector<Label> labels;
};

// The face's font: an average character's width and a line's height.
struct TextMetrics {
  int char_width = 7;
  int line_height = 13;
};

// Where the plot sits in a picture of `width` by `height`, leaving room for
// the scales' labels and the legend.
Rect PlotArea(int width, int height, const TextMetrics& text);

Picture DrawChart(const ChartFrame& frame, int width, int height, const TextMetrics& text);
// Without a spectrum, the frame and `note` in its middle.
Picture DrawSpectrum(const std::optional<SpectrumFrame>& frame, const std::string& note, int width,
                     int height, const TextMetrics& text);

}  // namespace kestrane::live
