// SPDX-License-Identifier: MIT
// `shock`: the recorder's event files in the field's terms, one summary per
// event (peak, velocity change, length, equivalent half-sine, drop height),
// or one event's shock response spectrum.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "output.h"
#include "recording.h"
#include "shock.h"

namespace kestrane::tool {

struct ShockOptions {
  std::vector<std::string> files;
  bool spectrum = false;    // the SRS of one file instead of the summaries
  std::optional<int> axis;  // the spectrum's; else each event's strongest
  double damping = analysis::shock::kDefaultDamping;
};

// Prints to `out`; what limits the figures (the rate, clipping) goes to
// `err`. Throws DeviceError for a file it cannot read.
void RunShock(std::ostream& out, std::ostream& err, Format format, const ShockOptions& options);

// What `shock` says of a recorded event, for the recorder to keep with it:
// the summary's figures ("peak +10.02 g on z at 0.2055 s; delta-V ..."), and
// its strongest axis's spectrum at the default damping as `shock --srs
// --format csv` prints it. Nothing where it has too few samples.
std::optional<std::string> ShockFigures(const Recording& recording);
std::optional<std::string> ShockSpectrumCsv(const Recording& recording);

}  // namespace kestrane::tool
