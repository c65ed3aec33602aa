// SPDX-License-Identifier: MIT
#include "drawing.h"

namespace kestrane::live {

namespace {

// Turns laid-out frames into a Picture of fills, lines and labels, adding colours and text but
// working out no scales. PlotArea comes first: the caller lays a frame out in its rectangle, then
// hands that frame to DrawChart or DrawSpectrum with the same size and metrics. Lines are pushed
// from back to front: grid, border, then traces.
constexpr int kLeftMarginChars = 6;   // "-0.25" and a gap
constexpr int kRightMarginChars = 3;  // half of "10 Hz" past the edge
constexpr int kTickLength = 4;
constexpr int kPeakMarkHalf = 3;

// The border runs one pixel outside the plot, so it covers no sample in the edge rows or columns.
// The first corner is repeated to close the outline.
void DrawFrame(Picture& picture, const Rect& plot) {
  picture.lines.push_back({{{plot.left - 1, plot.top - 1},
                            {plot.Right() + 1, plot.top - 1},
                            {plot.Right() + 1, plot.Bottom() + 1},
                            {plot.left - 1, plot.Bottom() + 1},
                            {plot.left - 1, plot.top - 1}},
                           kFrame});
}

// Grid lines across the plot at each mark, the marks' labels outside it.
void DrawRows(Picture& picture, const Rect& plot, const std::vector<Tick>& ticks, const TextMetrics& text) {
  for (const Tick& tick : ticks) {
    picture.lines.push_back({{{plot.left, tick.position}, {plot.Right(), tick.position}}, kGrid});
    // A label's point is the top of its text, so half a line height up centres it on the grid
    // line.
    picture.labels.push_back(
        {{plot.left - kTickLength, tick.position - text.line_height / 2}, Align::kRight, tick.label, kText});
  }
}

void DrawColumns(Picture& picture, const Rect& plot, const std::vector<Tick>& ticks) {
  for (const Tick& tick : ticks) {
    picture.lines.push_back({{{tick.position, plot.top}, {tick.position, plot.Bottom()}}, kGrid});
    picture.labels.push_back(
        {{tick.position, plot.Bottom() + kTickLength}, Align::kCentre, tick.label, kText});
  }
}

}  // namespace

// With the default 7 by 13 metrics, a 400 by 200 picture gives left 42, top 17, width 337 and
// height 162. A picture smaller than its margins still gets a plot of one pixel, which may then
// lie outside the picture.
Rect PlotArea(int width, int height, const TextMetrics& text) {
  const int left = kLeftMarginChars * text.char_width;
  const int top = text.line_height + kTickLength;
  const int bottom = text.line_height + 2 * kTickLength;
  return {left, top, std::max(1, width - left - kRightMarginChars * text.char_width),
          std::max(1, height - top - bottom)};
}

Picture DrawChart(const ChartFrame& frame, int width, int height, const TextMetrics& text) {
  Picture picture{width, height, {}, {}, {}};
  const Rect& plot = frame.plot;
  for (const auto& [first, last] : frame.losses) {
    // Loss spans include both ends, hence the + 1: columns 50 to 52 make a fill 3 wide.
    picture.fills.push_back({{first, plot.top, last - first + 1, plot.height}, kLossMark});
  }
  DrawRows(picture, plot, frame.g_ticks, text);
  DrawColumns(picture, plot, frame.t_ticks);
  DrawFrame(picture, plot);
  for (int axis = 0; axis < kAxes; ++axis) {
    for (const auto& line : frame.traces[axis]) picture.lines.push_back({line, kAxisColours[axis]});
  }
  // The legend, right-aligned above the plot, and the unit on the left.
  int right = plot.Right();
  // Placed from the right edge leftwards, so Z goes first for the legend to read X, Y, Z.
  for (int axis = kAxes - 1; axis >= 0; --axis) {
    picture.labels.push_back({{right, 0}, Align::kRight, kAxisNames[axis], kAxisColours[axis]});
    right -= 3 * text.char_width;
  }
  picture.labels.push_back({{plot.left - kTickLength, 0}, Align::kRight, "g", kText});
  return picture;
}

Picture DrawSpectrum(const std::optional<SpectrumFrame>& frame, const std::string& note, int width,
                     int height, const TextMetrics& text) {
  Picture picture{width, height, {}, {}, {}};
  // Without a frame the same PlotArea is used, so the border does not jump when a spectrum
  // arrives.
  const Rect plot = frame ? frame->plot : PlotArea(width, height, text);
  if (!frame) {
    DrawFrame(picture, plot);
    picture.labels.push_back({{plot.left + plot.width / 2, plot.top + plot.height / 2 - text.line_height / 2},
                              Align::kCentre,
                              note,
                              kText});
    return picture;
  }
  DrawRows(picture, plot, frame->a_ticks, text);
  DrawColumns(picture, plot, frame->f_ticks);
  DrawFrame(picture, plot);
  picture.lines.push_back({frame->trace, kSpectrumTrace});
  const Point peak = frame->peak;
  // A square of 7 pixels centred on the peak; being a fill, it lies under the trace.
  picture.fills.push_back(
      {{peak.x - kPeakMarkHalf, peak.y - kPeakMarkHalf, 2 * kPeakMarkHalf + 1, 2 * kPeakMarkHalf + 1},
       kPeakMark});
  picture.labels.push_back({{plot.left - kTickLength, 0}, Align::kRight, "g", kText});
  return picture;
}

}  // namespace kestrane::live
