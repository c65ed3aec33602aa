// SPDX-License-Identifier: MIT
// `spectrum`: the frequency content of one axis, from one lossless capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "output.h"

namespace kestrane::tool {

struct SpectrumOptions {
  uint8_t rate_code = 0;  // BW_RATE's rate bits
  unsigned points = 512;  // samples, one capture
  int axis = 0;           // 0 X, 1 Y, 2 Z
};

// The numbers of samples a spectrum takes, and the axes by name.
std::vector<std::pair<std::string, unsigned>> SpectrumPointChoices();
std::vector<std::pair<std::string, int>> AxisChoices();

// Captures `points` samples at full resolution, +-16 g, and prints the
// frequency and amplitude (g) of each bin; the peak goes to `err`. Throws
// DeviceError when a sample was lost: a spectrum across a gap is wrong.
void RunSpectrum(std::ostream& out, std::ostream& err, Format format, const SpectrumOptions& options,
                 const std::atomic<bool>& stop);

}  // namespace kestrane::tool
