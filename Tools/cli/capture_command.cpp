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

namespace kestrane::tool::cli {

CLI::Option* DeclareCaptureRate(Options& options, std::string& rate) {
  return options
      .Text("--rate", rate,
            "Output rate in Hz, one of the sensor's (up to " + LosslessRateNames().back() + " without loss)",
            {ValueKind::kWords, LosslessRateNames()})
      ->required();
}

Action DeclareCapture(Options& options) {
  struct Args {
    CaptureOptions capture;
    std::string rate, seconds, count, output;
    bool allow_loss = false;
  };
  auto args = std::make_shared<Args>();
  DeclareCaptureRate(options, args->rate);
  CLI::Option* seconds = options.Text("--seconds", args->seconds, "Capture this long");
  CLI::Option* count =
      options.Text("--count", args->count, "Samples to take; 0 or absent: until Ctrl-C")->excludes(seconds);
  options.Choice("--range", args->capture.range_g, RangeChoices(),
                 "Range in g (default " + std::to_string(args->capture.range_g) + ")");
  options.Flag("--full-res", args->capture.full_resolution, "Full resolution: 4 mg per count in every range");
  options.Choice("--units", args->capture.units, UnitChoices("counts"),
                 "Units of the values (default counts)");
  options.Flag("--wall-clock", args->capture.wall_clock,
               "Add each sample's UTC time (ISO 8601), from the wall clock at the start");
  options.Text("--output", args->output, "Write the samples to this file instead of standard output",
               {ValueKind::kFile, {}});
  options.Flag("--allow-loss", args->allow_loss, "Allow a rate the bus cannot empty without loss");
  return [args, seconds, count](const Globals& globals) {
    CaptureOptions capture = args->capture;
    capture.rate_code = ParseCaptureRate(args->rate, args->allow_loss);
    if (seconds->count() > 0) capture.seconds = ParseSeconds(args->seconds, capture.rate_code);
    if (count->count() > 0) {
      const uint64_t samples = ParseCount(args->count, "--count", std::numeric_limits<uint64_t>::max());
      if (samples > 0) capture.count = samples;
    }
    const SensorClaim claim("capture");
    std::ofstream file;
    const Output output{[&]() -> std::ostream& {
                          if (args->output.empty()) return std::cout;
                          file.open(args->output, std::ios::out | std::ios::trunc);
                          if (!file) throw DeviceError(CannotWrite(args->output));
                          return file;
                        },
                        args->output.empty() ? kStandardOutput : Quoted(args->output)};
    const bool whole = RunCapture(output, std::cerr, globals.format, capture, StopOnInterrupt());
    return whole ? kExitOk : kExitDevice;
  };
}

}  // namespace kestrane::tool::cli
