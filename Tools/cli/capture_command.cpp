// SPDX-License-Identifier: MIT
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>

#include "arguments.h"
#include "capture.h"
#include "claim.h"
#include "command.h"
#include "declare.h"
#include "failure.h"
#include "system.h"

namespace kestrane::tool::cli {

CLI::Option* DeclareCaptureRate(Options& options, std::string& rate) {
  return options
      .Text("--rate", rate,
            "Output rate in Hz, one of the sensor's (up to " + LosslessRateNames().back() + " without loss)",
            {ValueKind::kWords, LosslessRateNames()})
      ->required();
}

std::shared_ptr<CaptureWindow> DeclareCaptureWindow(Options& options) {
  auto window = std::make_shared<CaptureWindow>();
  DeclareCaptureRate(options, window->rate);
  window->seconds_option = options.Text("--seconds", window->seconds, "Capture this long");
  window->count_option = options.Text("--count", window->count, "Samples to take; 0 or absent: until Ctrl-C")
                             ->excludes(window->seconds_option);
  options.Choice("--range", window->capture.range_g, RangeChoices(),
                 "Range in g (default " + std::to_string(window->capture.range_g) + ")");
  options.Flag("--full-res", window->capture.full_resolution,
               "Full resolution: 4 mg per count in every range");
  options.Flag("--allow-loss", window->allow_loss, "Allow a rate the bus cannot empty without loss");
  return window;
}

CaptureOptions CaptureWindow::Parsed() const {
  CaptureOptions parsed = capture;
  parsed.rate_code = ParseCaptureRate(rate, allow_loss);
  if (seconds_option->count() > 0) parsed.seconds = ParseSeconds(seconds, parsed.rate_code);
  if (count_option->count() > 0) {
    const uint64_t samples = ParseCount(count, "--count", std::numeric_limits<uint64_t>::max());
    if (samples > 0) parsed.count = samples;
  }
  return parsed;
}

Action DeclareCapture(Options& options) {
  struct Args {
    Units units = Units::kRaw;
    bool wall_clock = false;
    std::string output;
  };
  auto args = std::make_shared<Args>();
  const auto window = DeclareCaptureWindow(options);
  options.Choice("--units", args->units, UnitChoices(), "Units of the values (default counts)");
  options.Flag("--wall-clock", args->wall_clock,
               "Add each sample's UTC time (ISO 8601), from the wall clock at the start");
  options.Text("--output", args->output, "Write the samples to this file instead of standard output",
               {ValueKind::kFile, {}});
  return [args, window](const Globals& globals) {
    CaptureOptions capture = window->Parsed();
    capture.units = args->units;
    capture.wall_clock = args->wall_clock;
    const SensorClaim claim("capture", SensorClaim::Daemon::kShares);
    std::ofstream file;
    const Output output{[&]() -> std::ostream& {
                          if (args->output.empty()) return std::cout;
                          file.open(args->output, std::ios::out | std::ios::trunc);
                          if (!file) throw DeviceError(CannotWrite(args->output));
                          return file;
                        },
                        args->output.empty() ? kStandardOutput : Quoted(args->output),
                        args->output.empty() && sys::OutputIsTerminal()};
    const bool whole = RunCapture(output, std::cerr, globals.format, capture, StopOnInterrupt());
    return whole ? kExitOk : kExitDevice;
  };
}

}  // namespace kestrane::tool::cli
