// SPDX-License-Identifier: MIT
#include "command.h"
#include "declare.h"
#include "failure.h"
#include "simulator.h"

namespace kestrane::tool::cli {

Action DeclareSim(Options& options) {
  options.App().require_subcommand(1);
  Options reset =
      options.Command("reset", "Power-cycle the shared simulated sensor: every register to its reset value");
  return [&app = reset.App()](const Globals&) {
    if (app.parsed()) ResetSimulatedSensor();
    return kExitOk;
  };
}

}  // namespace kestrane::tool::cli
