// SPDX-License-Identifier: MIT
// The commands' declarations, which the command table lists with their names.
#pragma once

#include <memory>
#include <string>

#include "capture.h"
#include "command.h"
#include "commands.h"

namespace kestrane::tool::cli {

Action DeclareInfo(Options& options);
Action DeclareGet(Options& options);
Action DeclareSet(Options& options);
Action DeclareDump(Options& options);
Action DeclareWatch(Options& options);
Action DeclareSelfTest(Options& options);
Action DeclareCalibrate(Options& options);
Action DeclareCapture(Options& options);
Action DeclareSpectrum(Options& options);
Action DeclareShock(Options& options);
Action DeclareEvents(Options& options);
Action DeclareSave(Options& options);
Action DeclareRestore(Options& options);
Action DeclareDiff(Options& options);
Action DeclareSim(Options& options);
Action DeclareDaemon(Options& options);

Action DeclareRecord(Options& options);

// The --rate of a capture: one of the rates the bus carries without loss.
CLI::Option* DeclareCaptureRate(Options& options, std::string& rate);

// What capture and record take alike: the rate, how long, the range and the resolution.
struct CaptureWindow {
  CaptureOptions capture;
  std::string rate, seconds, count;
  bool allow_loss = false;
  CLI::Option* seconds_option = nullptr;
  CLI::Option* count_option = nullptr;
  // Throws UsageError for a value it refuses.
  CaptureOptions Parsed() const;
};
std::shared_ptr<CaptureWindow> DeclareCaptureWindow(Options& options);

// The units of watch and capture.
Choices<Units> UnitChoices();

}  // namespace kestrane::tool::cli
