// SPDX-License-Identifier: MIT
// What the live view window does, apart from any toolkit: its feed, its
// choices, its pictures and texts, its export. The Qt and Win32 windows are
// two faces of it: they own the controls and the timer, call Tick every
// kTickMs and draw what Chart and SpectrumChart lay out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "chart.h"
#include "drawing.h"
#include "library_calls.h"
#include "live_feed.h"
#include "sample_ring.h"

namespace kestrane::live {

inline constexpr std::array<size_t, 3> kSpectrumPoints = {256, 512, 1024};

class LiveView {
 public:
  explicit LiveView(const LibraryCalls& calls, Drain drain = Drain::kOwnThread);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // The choices of the controls, and the ones chosen at the start.
  std::vector<std::string> RateTexts() const;
  int RateIndex() const { return rate_index_; }
  static std::vector<std::string> ScaleTexts();
  int ScaleIndex() const { return scale_index_; }
  static std::vector<std::string> AxisTexts();
  int SpectrumAxis() const { return spectrum_axis_; }
  static std::vector<std::string> PointsTexts();
  int PointsIndex() const { return points_index_; }

  // Each returns what to tell the user, empty when all went well: a failed
  // call, or a register it could not put back. After a failure the view is
  // paused, with what it changed put back as far as the bus allows.
  std::string Start(double now_s);
  std::string Tick(double now_s);
  std::string SetRate(int index, double now_s);
  // Pause stops the feed and keeps what is shown; run starts afresh.
  std::string TogglePause(double now_s);
  // Stops the feed and puts back what it changed.
  std::string Close();

  void SetScale(int index) { scale_index_ = index; }
  void SetSpectrumAxis(int axis) { spectrum_axis_ = axis; }
  void SetPoints(int index) { points_index_ = index; }

  bool Paused() const { return !feed_.Running(); }
  bool Polled() const { return feed_.GetKind() == LiveFeed::Kind::kPolled; }
  double RateHz() const;
  uint64_t Lost() const { return feed_.Lost(); }
  const SampleRing& Samples() const { return ring_; }

  // The pictures, for a face's area of `width` by `height` pixels. The
  // spectrum waits until the chosen number of samples, without a loss, is held.
  Picture ChartPicture(int width, int height, const TextMetrics& text) const;
  Picture SpectrumPicture(int width, int height, const TextMetrics& text) const;

  std::string RunText() const;     // the run / pause button
  std::string SourceText() const;  // where the samples come from, and what was lost
  std::string TiltText() const;
  std::string PeakText() const;
  // The time and the three values under pixel column `x` of the chart's
  // picture; empty off the samples.
  std::string ReadingText(int width, int height, const TextMetrics& text, int x) const;

  // The samples the chart shows, oldest first: time since the run started,
  // then X, Y and Z in g; a lost sample's values left empty.
  void WriteCsv(std::ostream& out) const;
  // The same into the file at `path`; what to tell the user, empty when written.
  std::string ExportCsv(const std::string& path) const;
  static std::string CannotWrite(const std::string& path);

  // Whether the capture engine owns the sensor's FIFO (another reader of
  // the data registers would take its entries, so the main window shows
  // these instead); if so, the newest sample's raw counts, once there is one.
  bool CapturedRaw(std::optional<std::array<int16_t, 3>>& newest) const;

 private:
  std::optional<Spectrum> CurrentSpectrum() const;
  std::string WaitingText() const;
  std::string Failed(int result);

  SampleRing ring_;
  LiveFeed feed_;
  std::vector<uint8_t> rates_;
  int rate_index_ = 0;
  // The rate the samples held were taken at, by the part's own clock as the
  // capture measures it: a rate chosen while paused applies to the next run only.
  double shown_rate_hz_ = 1;
  int scale_index_ = 0;
  int spectrum_axis_ = 0;  // X, as the tool's spectrum command
  int points_index_ = 1;
};

}  // namespace kestrane::live
