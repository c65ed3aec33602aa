// SPDX-License-Identifier: MIT
// A file the recorder wrote, read back: its header and its samples in counts,
// whichever type it is (CSV, WAV, FLAC). For the analyses of recorded events.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "record_files.h"

namespace kestrane::tool {

struct Recording {
  FileHeader header;
  std::vector<std::array<int16_t, 3>> counts;  // X, Y, Z of each sample, in order
  bool gap = false;                            // samples were lost: only those before the first gap are here
};

// Throws DeviceError naming the file and what is wrong with it (not one of
// ours, another rate than its header says, no samples).
Recording ReadRecording(const std::string& path);

}  // namespace kestrane::tool
