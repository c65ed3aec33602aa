// SPDX-License-Identifier: MIT
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "arguments.h"
#include "command.h"
#include "declare.h"
#include "failure.h"
#include "shock_report.h"
#include "spectrum.h"

namespace kestrane::tool::cli {

Action DeclareShock(Options& options) {
  struct Args {
    ShockOptions shock;
    int axis = -1;
    std::string damping;
  };
  auto args = std::make_shared<Args>();
  options
      .Texts("FILE", args->shock.files, "Event files the recorder wrote (CSV, WAV or FLAC)",
             {ValueKind::kFile, {}})
      ->required();
  options.Flag("--srs", args->shock.spectrum, "The shock response spectrum of one file instead");
  options.Choice("--axis", args->axis, AxisChoices(), "The spectrum's axis (default: the strongest)");
  options.Text("--damping", args->damping, "The oscillators' damping ratio (default 0.05)");
  return [args](const Globals& globals) {
    ShockOptions shock = args->shock;
    if (args->axis >= 0) shock.axis = args->axis;
    if (!args->damping.empty()) {
      char* end = nullptr;
      const double damping = std::strtod(args->damping.c_str(), &end);
      if (end == args->damping.c_str() || *end != '\0' || !(damping > 0 && damping < 1))
        throw UsageError("--damping takes a ratio above 0 and below 1, as 0.05: " + Quoted(args->damping));
      shock.damping = damping;
    }
    if (shock.spectrum && shock.files.size() != 1) throw UsageError("--srs takes one file");
    RunShock(std::cout, std::cerr, globals.format, shock);
    return kExitOk;
  };
}

}  // namespace kestrane::tool::cli
