// SPDX-License-Identifier: MIT
#include "spectrum.h"

#include <cmath>
#include <vector>

#include "adxl345.h"
#include "capture.h"
#include "failure.h"
#include "program.h"
#include "signal_math.h"

namespace kestrane::tool {

using namespace kestrane::adxl345;

namespace {

// Captures one axis for a fixed number of samples, turns them into g and prints their amplitude
// spectrum. The capture's callback fills a vector, which is used only if the run was not
// interrupted and the count is complete. The rate measured during the capture, not the nominal
// one, then sets the frequencies. The table goes to `out` and a one-line summary to `err`, so
// piped output holds the table alone.
constexpr unsigned kPointChoices[] = {256, 512, 1024};
constexpr uint8_t kSpectrumRangeG = 16;  // full resolution: 3.9 mg a count, nothing clips

}  // namespace

std::vector<std::pair<std::string, unsigned>> SpectrumPointChoices() {
  std::vector<std::pair<std::string, unsigned>> choices;
  for (const unsigned points : kPointChoices) choices.emplace_back(std::to_string(points), points);
  return choices;
}

// These numbers index the sample's axes and the letters "XYZ" in RunSpectrum; keep the three in
// the same order.
std::vector<std::pair<std::string, int>> AxisChoices() { return {{"x", 0}, {"y", 1}, {"z", 2}}; }

void RunSpectrum(std::ostream& out, std::ostream& err, Format format, const SpectrumOptions& options,
                 const std::atomic<bool>& stop) {
  CaptureOptions capture;
  capture.rate_code = options.rate_code;
  capture.range_g = kSpectrumRangeG;
  capture.full_resolution = true;
  std::vector<double> values;
  values.reserve(options.points);
  const CaptureTally tally = Capture(capture, options.points, stop,
                                     {.sample =
                                          [&](const G_Sensor_Sample& s, const SampleTime& time) {
                                            const int16_t axes[3] = {s.x, s.y, s.z};
                                            // Counts become g by the scale delivered with each
                                            // sample.
                                            values.push_back(axes[options.axis] * time.g_per_count);
                                          },
                                      .gap = [](uint64_t, uint64_t) {}});
  // Tested before the count, or an interrupted run would be reported as lost samples.
  if (stop) throw DeviceError("interrupted before the capture was complete; no spectrum");
  // Samples lost past the last one needed do not matter; one lost inside does.
  if (values.size() != options.points) {
    throw DeviceError(std::to_string(options.points - values.size()) +
                      " samples were lost, and a spectrum across a gap would be wrong: run it again on a "
                      "less busy bus, or at a lower rate");
  }
  // The bins at the part's own rate: a clock 3 % fast puts a 37 Hz line at 38.1 Hz by the nominal one.
  const double rate_hz = tally.measured_hz;
  const analysis::Spectrum spectrum = analysis::ComputeSpectrum(values, rate_hz);
  struct Bin {
    double frequency_hz, amplitude_g;
  };
  std::vector<Bin> bins;
  for (size_t k = 0; k < spectrum.frequency_hz.size(); ++k) {
    // Rounded to the decimals the text form prints, 4 and 6, so records carry the same figures.
    bins.push_back(
        {std::round(spectrum.frequency_hz[k] * 1e4) / 1e4, std::round(spectrum.amplitude[k] * 1e6) / 1e6});
  }
  PrintRows<Bin>(
      out, format, bins,
      [](const Bin& bin) {
        Record record;
        record["frequency_hz"] = bin.frequency_hz;
        record["amplitude_g"] = bin.amplitude_g;
        return record;
      },
      [](const Bin& bin) { return Printed("%12.4f %11.6f", bin.frequency_hz, bin.amplitude_g); },
      TextTable::kHeaded);
  // The bin width is rate over points: 512 points at 100 Hz give 0.195 Hz.
  err << Printed("%s: spectrum of %c: %u points at %g Hz, %.3f Hz a bin; peak %.3f Hz, %.5f g\n", kProgram,
                 "XYZ"[options.axis], options.points, rate_hz, rate_hz / options.points, spectrum.peak_hz,
                 spectrum.peak_amplitude);
}

}  // namespace kestrane::tool
