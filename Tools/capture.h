// SPDX-License-Identifier: MIT
// `capture`: every sample the sensor makes at a chosen rate, through the
// library's capture engine, with each loss written where it happened.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "commands.h"
#include "output.h"

namespace kestrane::tool {

struct CaptureOptions {
  uint8_t rate_code = 0;  // BW_RATE's rate bits
  std::optional<double> seconds;
  std::optional<uint64_t> count;
  uint8_t range_g = 2;
  bool full_resolution = false;
  Units units = Units::kRaw;
  bool wall_clock = false;  // a UTC column beside t
};

// The rate code for `text` in Hz, one of the sensor's rates. Throws
// UsageError otherwise, and for a rate the 100 kHz bus cannot carry without
// loss unless `allow_loss`.
uint8_t ParseCaptureRate(const std::string& text, bool allow_loss);
// The ranges in g, by name ("2", "4", ...).
std::vector<std::pair<std::string, uint8_t>> RangeChoices();
// The rates in Hz that the bus carries without loss, as --rate takes them.
std::vector<std::string> LosslessRateNames();
// Seconds, at least one sample at the rate of `rate_code`; throws UsageError otherwise.
double ParseSeconds(const std::string& text, uint8_t rate_code);

// A sample's time, by the sensor's clock as the engine measures it.
struct SampleTime {
  double after_first_s = 0;  // since sample 0
  double utc_s = 0;          // since 1970 UTC
  double rate_hz = 0;        // the part's rate, as measured so far
  double g_per_count = 0;    // its scale, as its batch carried it
};
using SampleFn = std::function<void(const G_Sensor_Sample&, const SampleTime&)>;

// What a capture did.
struct CaptureTally {
  double measured_hz = 0;  // the part's own rate, as measured at the end
  uint64_t delivered = 0;
  uint64_t lost = 0;     // inside the window, as the gaps told it
  uint64_t reads = 0;    // calls of the engine's read
  uint32_t highest = 0;  // the FIFO's highest fill
  double elapsed_s = 0;
};

// How often the capture reads the FIFO at `rate_hz`, in seconds.
double PollSeconds(double rate_hz);

// Where a capture's samples go.
struct CaptureSink {
  SampleFn sample;                                          // each sample
  std::function<void(uint64_t from_n, uint64_t lost)> gap;  // each run of lost ones
  std::function<void()> started = nullptr;                  // once the capture runs
  // After each read of the FIFO: a writer writes what the read brought in one go.
  std::function<void()> drained = nullptr;
};

// Starts the library's capture, hands each sample with an index below
// `total` (with options.seconds: as many as the part makes in that time, by
// its own clock as measured) and each run of lost ones below it to `sink`,
// until `total` or `stop`, and stops it, also when a callback throws. Throws
// DeviceError as RunCapture does.
CaptureTally Capture(const CaptureOptions& options, uint64_t total, const std::atomic<bool>& stop,
                     const CaptureSink& sink);

// Where the samples go: opened only once the capture runs; `name` for messages.
struct Output {
  std::function<std::ostream&()> open;
  std::string name;
  bool to_terminal = false;  // where a status line on standard error would break in among the rows
};

// Runs until the count or time is reached or `stop` turns true; returns true
// when no sample was lost. The summary goes to `err`. Throws DeviceError on a
// failed library call (the capture is stopped first).
bool RunCapture(const Output& output, std::ostream& err, Format format, const CaptureOptions& options,
                const std::atomic<bool>& stop);

}  // namespace kestrane::tool
