// SPDX-License-Identifier: MIT
#include <iostream>
#include <memory>

#include "capture.h"
#include "claim.h"
#include "command.h"
#include "declare.h"
#include "failure.h"
#include "spectrum.h"

namespace kestrane::tool::cli {

Action DeclareSpectrum(Options& options) {
  struct Args {
    SpectrumOptions spectrum;
    std::string rate;
  };
  auto args = std::make_shared<Args>();
  DeclareCaptureRate(options, args->rate);
  options.Choice("--points", args->spectrum.points, SpectrumPointChoices(),
                 "Samples in the capture (default " + std::to_string(args->spectrum.points) + ")");
  options.Choice("--axis", args->spectrum.axis, AxisChoices(), "The axis (default x)");
  return [args](const Globals& globals) {
    SpectrumOptions spectrum = args->spectrum;
    spectrum.rate_code = ParseCaptureRate(args->rate, false);
    const SensorClaim claim("spectrum", SensorClaim::Daemon::kShares);
    RunSpectrum(std::cout, std::cerr, globals.format, spectrum, StopOnInterrupt());
    return kExitOk;
  };
}

}  // namespace kestrane::tool::cli
