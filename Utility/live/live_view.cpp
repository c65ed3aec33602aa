// SPDX-License-Identifier: MIT
#include "live_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "adxl345.h"
#include "piix4_smbus.h"
#include "result_texts.h"

namespace kestrane::live {

namespace {

constexpr double kPreferredRateHz = 100;
// Tilt is gravity's direction: the mean of the newest half second, so
// that noise does not make the angles flicker.
constexpr double kTiltSeconds = 0.5;
// Room for the whole window at the fastest lossless rate. At slower rates the same slots reach
// further back than the window, so WriteCsv has to cut its range itself.
constexpr size_t kRingCapacity = static_cast<size_t>(kWindowSeconds * piix4::kMostLosslessCaptureHz);

// Text past 159 characters is cut off, because snprintf keeps the last byte for the terminator.
// The values pass through C varargs, so each must match its format specifier exactly.
std::string Printed(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string RateText(double hz) { return Printed("%g Hz", hz); }

// Why a library call failed, for the person at the window.
std::string Cause(int result) {
  // A result code without an entry in the table still reaches the user, as its bare number.
  const results::ResultText* text = results::TextOf(result);
  return text != nullptr ? std::string(text->advice) : "the library answered " + std::to_string(result);
}

// A successful result gives an empty string, so callers can pass a call's result straight in and
// return what comes out.
std::string Trouble(const char* what, int result, const char* fix) {
  return result == KESTRANE_OK ? std::string() : std::string(what) + ": " + Cause(result) + "; " + fix + ".";
}

std::string NotStarted(int result) {
  return Trouble("Live View could not start", result, "press Run to try again");
}

std::string NotPutBack(int result) {
  return Trouble("Live View could not put back every register it changed", result,
                 "check BW_RATE, DATA_FORMAT, FIFO_CTL and POWER_CTL with Refresh");
}

}  // namespace

// The initializers rely on the declaration order in the class: feed_ is handed ring_, and rates_
// is asked of feed_. Destruction runs in reverse, so the feed is gone before the ring it was
// given.
LiveView::LiveView(const LibraryCalls& calls, Drain drain)
    : ring_(kRingCapacity), feed_(calls, ring_, drain), rates_(feed_.Rates()) {
  // The last rate is the fallback, which stands only if the loop finds no rate of exactly 100 Hz.
  // The list must hold at least one rate, since the index is used unchecked later.
  rate_index_ = static_cast<int>(rates_.size()) - 1;
  for (size_t i = 0; i < rates_.size(); ++i) {
    if (adxl345::OutputRateHz(rates_[i]) == kPreferredRateHz) rate_index_ = static_cast<int>(i);
  }
}

// The message from Close is dropped here; an owner that wants to show it must call Close before
// destroying the view.
LiveView::~LiveView() { Close(); }

std::vector<std::string> LiveView::RateTexts() const {
  std::vector<std::string> texts;
  for (const uint8_t code : rates_) texts.push_back(RateText(adxl345::OutputRateHz(code)));
  return texts;
}

std::vector<std::string> LiveView::ScaleTexts() {
  std::vector<std::string> texts;
  texts.reserve(kYScales.size());
  for (const YScale& scale : kYScales) texts.emplace_back(scale.text);
  return texts;
}

std::vector<std::string> LiveView::AxisTexts() { return {kAxisNames.begin(), kAxisNames.end()}; }

std::vector<std::string> LiveView::PointsTexts() {
  std::vector<std::string> texts;
  texts.reserve(kSpectrumPoints.size());
  for (const size_t points : kSpectrumPoints) texts.push_back(std::to_string(points));
  return texts;
}

double LiveView::RateHz() const { return adxl345::OutputRateHz(rates_[static_cast<size_t>(rate_index_)]); }

std::string LiveView::Start(double now_s) {
  ring_.Clear();
  // The nominal rate serves until Tick replaces it with the measured one.
  shown_rate_hz_ = RateHz();
  return NotStarted(feed_.Start(rates_[static_cast<size_t>(rate_index_)], now_s));
}

std::string LiveView::Tick(double now_s) {
  std::string trouble = Trouble("Live View stopped", feed_.Poll(now_s), "press Run to try again");
  // The chart's time, the spectrum's lines and the CSV's t follow the part's clock.
  if (feed_.Running()) shown_rate_hz_ = feed_.MeasuredRateHz();
  return trouble;
}

std::string LiveView::SetRate(int index, double now_s) {
  // An index outside the list, such as a combo box's -1 for no entry, changes nothing.
  if (index < 0 || static_cast<size_t>(index) >= rates_.size()) return {};
  rate_index_ = index;
  if (Paused()) return {};
  // A running feed is stopped and started anew, which clears the ring, so samples taken at two
  // rates never share one time axis. If stopping reports trouble, the restart is skipped, but the
  // new choice stays.
  if (std::string trouble = NotPutBack(feed_.Stop()); !trouble.empty()) return trouble;
  return Start(now_s);
}

std::string LiveView::TogglePause(double now_s) {
  if (!Paused()) return NotPutBack(feed_.Stop());
  return Start(now_s);
}

std::string LiveView::Close() { return NotPutBack(feed_.Stop()); }

Picture LiveView::ChartPicture(int width, int height, const TextMetrics& text) const {
  const ChartFrame frame = LayOutChart(ring_, shown_rate_hz_, PlotArea(width, height, text),
                                       kYScales[static_cast<size_t>(scale_index_)]);
  return DrawChart(frame, width, height, text);
}

// Gives nothing until enough samples are held and the newest of them are all present. With 512
// points at 100 Hz that takes 5.12 s, and a lost sample starts the wait again until it has moved
// out of those 512.
std::optional<Spectrum> LiveView::CurrentSpectrum() const {
  const size_t points = kSpectrumPoints[static_cast<size_t>(points_index_)];
  if (ring_.Size() < points) return std::nullopt;
  const std::vector<double> values = ring_.Newest(spectrum_axis_, points);
  // A single NaN would spread through the sums of the transform and spoil every line.
  if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) return std::nullopt;
  return ComputeSpectrum(values, shown_rate_hz_);
}

Picture LiveView::SpectrumPicture(int width, int height, const TextMetrics& text) const {
  const auto spectrum = CurrentSpectrum();
  std::optional<SpectrumFrame> frame;
  if (spectrum) frame = LayOutSpectrum(*spectrum, shown_rate_hz_, PlotArea(width, height, text));
  return DrawSpectrum(frame, spectrum ? std::string() : WaitingText(), width, height, text);
}

std::string LiveView::RunText() const { return Paused() ? "Run" : "Pause"; }

std::string LiveView::SourceText() const {
  const std::string lost =
      std::to_string(feed_.Lost()) + (feed_.Lost() == 1 ? " sample lost" : " samples lost");
  if (Polled()) {
    return "Polled reads at " + RateText(RateHz()) +
           ": this controller has no I2C block read, so a late tick loses samples; " + lost;
  }
  return "Lossless capture through the sensor's FIFO at " + RateText(RateHz()) +
         Printed(" (the part's clock: %.2f Hz); ", feed_.MeasuredRateHz()) + lost;
}

std::string LiveView::TiltText() const {
  // At 100 Hz this is 50 samples; below 2 Hz, half a second holds less than one, so one is the
  // least.
  const auto count = static_cast<size_t>(std::max(1.0, kTiltSeconds * shown_rate_hz_));
  double sum[kAxes] = {};
  size_t whole = 0;
  // Capping the count at the size keeps the unsigned subtraction from wrapping while the ring is
  // still filling.
  for (size_t i = ring_.Size() - std::min(count, ring_.Size()); i < ring_.Size(); ++i) {
    if (ring_[i].Lost()) continue;
    for (int axis = 0; axis < kAxes; ++axis) sum[axis] += ring_[i].Axis(axis);
    ++whole;
  }
  if (whole == 0) return "Roll -, pitch -";
  // The sums are not divided by `whole`: they point the same way as the mean, and only the
  // direction matters.
  const Tilt tilt = TiltOf(sum[0], sum[1], sum[2]);
  return Printed("Roll %.1f deg, pitch %.1f deg", tilt.roll_deg, tilt.pitch_deg);
}

std::string LiveView::PeakText() const {
  const auto spectrum = CurrentSpectrum();
  if (!spectrum) return "Peak: " + WaitingText();
  return Printed("Peak %s: %.2f Hz, %.4f g", kAxisNames[static_cast<size_t>(spectrum_axis_)],
                 spectrum->peak_hz, spectrum->peak_amplitude);
}

std::string LiveView::WaitingText() const {
  return Printed("waiting for %zu samples without a loss",
                 kSpectrumPoints[static_cast<size_t>(points_index_)]);
}

std::string LiveView::ReadingText(int width, int height, const TextMetrics& text, int x) const {
  // Width, height and text metrics must be those given to ChartPicture, or `x` is matched against
  // a different plot area.
  const auto reading = ReadAt(ring_, shown_rate_hz_, PlotArea(width, height, text), x);
  if (!reading) return {};
  if (reading->sample.Lost()) return Printed("%.3f s ago: lost", reading->seconds_ago);
  return Printed("%.3f s ago: X %.3f g, Y %.3f g, Z %.3f g", reading->seconds_ago, reading->sample.x,
                 reading->sample.y, reading->sample.z);
}

void LiveView::WriteCsv(std::ostream& out) const {
  // An empty ring gives zero here despite the minimum of one, so only the header line is written.
  const auto shown =
      std::min(ring_.Size(), static_cast<size_t>(std::max(1.0, std::round(kWindowSeconds * shown_rate_hz_))));
  // Numbers count from the start of the run, lost samples included. With 5000 pushed and 1000
  // shown, the first is 4000, which at 100 Hz is written as 40.000000.
  const uint64_t first_n = ring_.Total() - shown;
  out << "t_s,x_g,y_g,z_g\n";
  for (size_t i = ring_.Size() - shown; i < ring_.Size(); ++i) {
    const uint64_t n = first_n + (i - (ring_.Size() - shown));
    out << Printed("%.6f", static_cast<double>(n) / shown_rate_hz_);
    const Sample& s = ring_[i];
    // Three commas after the time leave three empty fields, so a lost sample's row still has four
    // columns.
    out << (s.Lost() ? std::string(",,,") : Printed(",%.5f,%.5f,%.5f", s.x, s.y, s.z)) << '\n';
  }
}

std::string LiveView::ExportCsv(const std::string& path) const {
  // Binary mode keeps line ends as a plain newline on Windows too.
  std::ofstream out(path, std::ios::binary);
  WriteCsv(out);
  // Closing flushes what is still buffered, so a late write error shows in the stream's state
  // before it is tested. A failed open shows there as well.
  out.close();
  return out ? std::string() : CannotWrite(path);
}

std::string LiveView::CannotWrite(const std::string& path) {
  return "Could not write " + path + ": check that its folder exists and may be written to.";
}

// True with `newest` still empty means the capture is running but has no sample yet. On false,
// `newest` is left untouched.
bool LiveView::CapturedRaw(std::optional<std::array<int16_t, 3>>& newest) const {
  if (Polled() || Paused()) return false;
  newest = feed_.NewestRaw();
  return true;
}

}  // namespace kestrane::live
