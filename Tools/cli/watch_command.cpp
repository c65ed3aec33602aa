// SPDX-License-Identifier: MIT
#include <iostream>
#include <limits>
#include <memory>

#include "arguments.h"
#include "command.h"
#include "commands.h"
#include "declare.h"
#include "failure.h"

namespace kestrane::tool::cli {

namespace {

constexpr uint64_t kMaxIntervalMs = 3'600'000;

}  // namespace

// One word for the sensor's own counts in every command; "raw", which watch
// once used, is still taken.
Choices<Units> UnitChoices() {
  return {
      {"counts", Units::kRaw}, {"g", Units::kG}, {"m/s2", Units::kMetresPerSecond2}, {"raw", Units::kRaw}};
}

Action DeclareWatch(Options& options) {
  struct Args {
    WatchOptions watch;
    std::string interval, count;
  };
  auto args = std::make_shared<Args>();
  CLI::Option* interval =
      options.Text("--interval", args->interval,
                   "Milliseconds between samples (default " + std::to_string(args->watch.interval_ms) +
                       "); 0: as fast as the bus allows");
  CLI::Option* count = options.Text("--count", args->count, "Samples to take; 0 or absent: until Ctrl-C");
  options.Choice("--units", args->watch.units, UnitChoices(), "Units of the values (default counts)");
  options.Flag("--tilt", args->watch.tilt, "Add the roll and pitch angles in degrees, from gravity");
  return [args, interval, count](const Globals& globals) {
    WatchOptions watch = args->watch;
    if (interval->count() > 0) {
      watch.interval_ms = static_cast<unsigned>(ParseCount(args->interval, "--interval", kMaxIntervalMs));
    }
    if (count->count() > 0)
      watch.count = ParseCount(args->count, "--count", std::numeric_limits<uint64_t>::max());
    RunWatch(std::cout, std::cerr, globals.format, watch, StopOnInterrupt());
    return kExitOk;
  };
}

}  // namespace kestrane::tool::cli
