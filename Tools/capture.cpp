// SPDX-License-Identifier: MIT
#include "capture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "arguments.h"
#include "capture_reader.h"
#include "capture_rows.h"
#include "claim.h"
#include "decode.h"
#include "device.h"
#include "failure.h"
#include "piix4_smbus.h"
#include "program.h"
#include "progress.h"
#include "system.h"
#include "units.h"

namespace kestrane::tool {

using namespace kestrane::adxl345;

namespace {

// The FIFO is read when about an eighth full: a reader stopped for 60 ms
// between two reads at 400 Hz still finds room.
constexpr double kReadEveryFifoFraction = 0.125;
constexpr double kShortestPollS = 0.002;
constexpr double kLongestPollS = 0.1;
constexpr int kSampleBytes = 6;  // DATAX0 .. DATAZ1

std::string Trimmed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Bus time of one read of the engine: FIFO_STATUS and INT_SOURCE, then one
// block read per sample.
double BusSeconds(uint64_t reads, uint64_t samples) {
  using namespace kestrane::piix4;
  const double status_bits = 2.0 * static_cast<double>(TransactionBits(piix4::kProtocolByteData, true, true));
  const double sample_bits = static_cast<double>(BlockReadBits(kSampleBytes));
  return (static_cast<double>(reads) * status_bits + static_cast<double>(samples) * sample_bits) *
         static_cast<double>(piix4::kBitTimeNs) / 1e9;
}

// What the engine saves and puts back, kept with the claim as well: a tool
// killed outright cannot ask the engine to put it back.
void LendCaptureRegisters() {
  SensorClaim::Lent lent;
  for (const uint8_t reg : kCaptureRegisters) {
    uint8_t value = 0;
    if (G_Sensor_Read(reg, &value) != KESTRANE_OK) return;  // the start says why
    lent.push_back({reg, value});
  }
  SensorClaim::Lend(lent);
}

// Why a capture through the daemon ended: the route's own word where it
// lost the daemon (gone, or silent), else the result's.
std::string RouteEnded(int result) {
  G_Sensor_Route route{};
  Get_Sensor_Route(&route);
  if (!route.through_daemon && route.why[0] != '\0') return route.why;
  return ResultCause(result);
}

}  // namespace

uint8_t ParseCaptureRate(const std::string& text, bool allow_loss) {
  double hz = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hz);
  const bool number = !text.empty() && error == std::errc() && end == text.data() + text.size();
  for (uint8_t code = 0; number && code <= kBwRateRateMask; ++code) {
    if (OutputRateHz(code) != hz && Trimmed(OutputRateHz(code)) != text && DatasheetRate(code) != text)
      continue;
    if (OutputRateHz(code) > piix4::kMostLosslessCaptureHz && !allow_loss) {
      throw UsageError("--rate " + text + ": more than the 100 kHz bus empties without loss (at most " +
                       Trimmed(piix4::kMostLosslessCaptureHz) + " Hz); add --allow-loss to capture anyway");
    }
    return code;
  }
  std::string rates;
  for (uint8_t code = 0; code <= kBwRateRateMask; ++code) rates += (code ? ", " : "") + DatasheetRate(code);
  throw UsageError("--rate " + Quoted(text) + ": one of the sensor's rates in Hz: " + rates);
}

std::vector<std::pair<std::string, uint8_t>> RangeChoices() {
  std::vector<std::pair<std::string, uint8_t>> choices;
  for (uint8_t code = 0; code <= kDataFormatRangeMask; ++code) {
    choices.emplace_back(std::to_string(RangeG(code)), static_cast<uint8_t>(RangeG(code)));
  }
  return choices;
}

std::vector<std::string> LosslessRateNames() {
  std::vector<std::string> names;
  for (uint8_t code = 0; code <= kBwRateRateMask && OutputRateHz(code) <= piix4::kMostLosslessCaptureHz;
       ++code) {
    names.push_back(DatasheetRate(code));
  }
  return names;
}

double ParseSeconds(const std::string& text, uint8_t rate_code) {
  const double seconds = ParseDuration(text, "--seconds", false);
  const double rate_hz = OutputRateHz(rate_code);
  if (std::llround(seconds * rate_hz) < 1) {
    throw UsageError("--seconds " + Quoted(text) + ": shorter than one sample at " + Trimmed(rate_hz) +
                     " Hz (" + Trimmed(1 / rate_hz) + " s)");
  }
  return seconds;
}

double PollSeconds(double rate_hz) {
  return std::clamp(kReadEveryFifoFraction * kFifoDepth / rate_hz, kShortestPollS, kLongestPollS);
}

CaptureTally Capture(const CaptureOptions& options, uint64_t total, const std::atomic<bool>& stop,
                     const CaptureSink& sink) {
  LendCaptureRegisters();
  reader::CaptureReader reader;
  const int start_result = reader.Start(options.rate_code, options.range_g, options.full_resolution);
  const bool through_daemon = ThroughDaemon();
  if (start_result == KESTRANE_NO_BLOCK_READ) {
    throw DeviceError(
        "capture needs the I2C block read of an ICH5-or-later controller, and this one lacks it ('" +
            std::string(kProgram) +
            " info' says why); on an ICH5 or later whose driver cannot tell, set "
            "KESTRANE_SMBUS_HOST=ich",
        start_result);
  }
  CheckHeld(start_result, "capture");  // another program's capture at other settings
  CheckBound(start_result);            // any other failure, with its cause

  const double poll_s = PollSeconds(reader.RateHz());
  const double start = sys::NowSeconds();
  double next_read = start;
  CaptureTally tally;
  bool done = false;
  // A run of lost samples, kept inside the window.
  const auto tell_gap = [&](uint64_t from_n, uint64_t lost) {
    const uint64_t end_n = std::min(from_n + lost, total);
    if (end_n <= from_n) return;
    sink.gap(from_n, end_n - from_n);
    tally.lost += end_n - from_n;
  };
  const auto take = [&](const G_Sensor_Sample& s) {
    done = s.n >= total;
    if (done) return false;
    ++tally.delivered;
    sink.sample(s, {reader.SecondsAfterFirst(s.n), reader.UtcSeconds(s.n), reader.MeasuredRateHz(),
                    reader.GPerCount()});
    return true;
  };
  // Whatever ends the run (a full disk, a reader gone) must not leave the
  // sensor in the capture's settings: an exception stops the capture on its
  // way out, with the reader.
  if (sink.started) sink.started();
  while (!done && !stop && reader.NextN() < total) {
    // A time asked for is the part's own time: it makes more or fewer samples than its nominal rate.
    if (options.seconds)
      total = static_cast<uint64_t>(std::llround(*options.seconds * reader.MeasuredRateHz()));
    // Reads start on a fixed schedule, not a pause after each: emptying the
    // FIFO takes time too (0.83 ms a sample), and at 800 Hz a pause after it
    // would leave the FIFO three quarters full at every read.
    next_read += poll_s;
    const double now = sys::NowSeconds();
    if (next_read < now) next_read = now;  // behind (the process was stopped): read at once
    sys::SleepUntil(next_read, stop);
    if (const int result = reader.Read(take, tell_gap); result != KESTRANE_OK) {
      // Through the daemon, the registers are its to put back, and one killed outright cannot.
      throw DeviceError(through_daemon ? "capture stopped: " + RouteEnded(result) +
                                             "; the registers are kestrane-gsensord's to put back (a "
                                             "daemon killed outright leaves them to the next daemon)"
                                       : "capture stopped, its registers put back as far as the bus "
                                         "allowed: " +
                                             ResultCause(result),
                        result);
    }
    if (sink.drained) sink.drained();
  }
  tally.elapsed_s = sys::NowSeconds() - start;
  tally.reads = reader.Reads();
  tally.highest = reader.HighestFill();
  tally.measured_hz = reader.MeasuredRateHz();
  CheckBound(reader.Stop(tell_gap));
  if (sink.drained) sink.drained();
  SensorClaim::Lend({});
  return tally;
}

bool RunCapture(const Output& output, std::ostream& err, Format format, const CaptureOptions& options,
                const std::atomic<bool>& stop) {
  const double rate_hz = OutputRateHz(options.rate_code);
  // Samples to take, by index: the time asked for, or until stopped.
  uint64_t total = std::numeric_limits<uint64_t>::max();
  if (options.count) total = *options.count;
  if (options.seconds) total = static_cast<uint64_t>(std::llround(*options.seconds * rate_hz));

  // The output is opened once the capture runs: a capture refused or failed
  // at its start leaves the file as it was.
  std::ostream* out = nullptr;
  CaptureRows rows(format, options);
  std::optional<Progress> progress;
  progress.emplace(err, sys::ErrorIsTerminal() && !output.to_terminal);
  const CaptureTally tally = Capture(options, total, stop,
                                     {.sample =
                                          [&](const G_Sensor_Sample& s, const SampleTime& time) {
                                            rows.Sample(s, time);
                                            progress->Sample();
                                          },
                                      .gap =
                                          [&](uint64_t from_n, uint64_t lost) {
                                            rows.Gap(from_n, lost);
                                            progress->Lost(lost);
                                          },
                                      .started = [&] { out = &output.open(); },
                                      .drained = [&] { rows.WriteTo(*out, output.name); }});
  CheckWritten(*out, output.name);
  progress.reset();  // the line cleared before the summary
  err << Printed(
      "%s: capture: %llu %s at %s Hz (the part's clock: %.3f Hz) in %.1f s; %llu lost; FIFO at most "
      "%u of %u; bus %.0f %% busy\n",
      kProgram, static_cast<unsigned long long>(tally.delivered), tally.delivered == 1 ? "sample" : "samples",
      DatasheetRate(options.rate_code).c_str(), tally.measured_hz, tally.elapsed_s,
      static_cast<unsigned long long>(tally.lost), tally.highest, kFifoCapacity,
      tally.elapsed_s > 0 ? 100.0 * BusSeconds(tally.reads, tally.delivered + tally.lost) / tally.elapsed_s
                          : 0.0);
  return tally.lost == 0;
}

}  // namespace kestrane::tool
