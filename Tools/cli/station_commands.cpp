// SPDX-License-Identifier: MIT
// selftest and calibrate: the production line's jobs, one at a time.
#include <iostream>
#include <memory>

#include "arguments.h"
#include "claim.h"
#include "command.h"
#include "declare.h"
#include "failure.h"
#include "station.h"

namespace kestrane::tool::cli {

namespace {

constexpr uint64_t kMaxSamples = 100'000;

unsigned ParseSamples(const std::string& text) {
  const uint64_t samples = ParseCount(text, "--samples", kMaxSamples);
  if (samples == 0) throw UsageError("--samples 0: at least one sample is needed");
  return static_cast<unsigned>(samples);
}

std::string SamplesDefault() { return "(default " + std::to_string(kDefaultStationSamples) + ")"; }

}  // namespace

Action DeclareSelfTest(Options& options) {
  struct Args {
    std::string samples, supply;
  };
  auto args = std::make_shared<Args>();
  CLI::Option* samples = options.Text("--samples", args->samples,
                                      "Samples averaged with self-test off, then on " + SamplesDefault());
  CLI::Option* supply = options.Text("--supply", args->supply,
                                     "The sensor's supply voltage in volts, " + SupplyRangeText() +
                                         " (default " + SupplyText(SelfTestOptions{}.supply_v) + ")");
  return [args, samples, supply](const Globals& globals) {
    SelfTestOptions selftest;
    if (samples->count() > 0) selftest.samples = ParseSamples(args->samples);
    if (supply->count() > 0) selftest.supply_v = ParseSupply(args->supply);
    const SensorClaim claim("selftest");
    if (!RunSelfTest(std::cout, globals.format, selftest, StopOnInterrupt())) {
      CheckWritten(std::cout);
      throw DeviceError("self-test failed: an axis moved outside its limits");
    }
    return kExitOk;
  };
}

Action DeclareCalibrate(Options& options) {
  struct Args {
    CalibrateOptions calibrate;
    std::string samples;
  };
  auto args = std::make_shared<Args>();
  CLI::Option* samples = options.Text("--samples", args->samples, "Samples averaged " + SamplesDefault());
  options.Choice("--orientation", args->calibrate.up, OrientationChoices(),
                 "The axis pointing up (default " + OrientationChoices().front().first + ")");
  options.Flag("--dry-run", args->calibrate.dry_run, "Report the offsets; write nothing");
  return [args, samples](const Globals& globals) {
    CalibrateOptions calibrate = args->calibrate;
    if (samples->count() > 0) calibrate.samples = ParseSamples(args->samples);
    const SensorClaim claim("calibrate");
    RunCalibrate(std::cout, globals.format, calibrate, StopOnInterrupt());
    return kExitOk;
  };
}

}  // namespace kestrane::tool::cli
