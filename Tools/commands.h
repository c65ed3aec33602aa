// SPDX-License-Identifier: MIT
// The tool's commands, on the library's exports and the register catalogue.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "output.h"

namespace kestrane::tool {

enum class Units { kRaw, kG, kMetresPerSecond2 };

struct SetOptions {
  std::optional<uint8_t> mask;  // change only these bits (read, modify, write)
  bool verify = false;          // read back and fail when it differs
};

struct WatchOptions {
  unsigned interval_ms = 300;  // 0: as fast as the bus allows
  uint64_t count = 0;          // 0: until stopped
  Units units = Units::kRaw;
  bool tilt = false;  // add roll and pitch in degrees
};

// Each throws DeviceError on a failed library call.
void RunInfo(std::ostream& out, Format format, const std::string& backend);
void RunGet(std::ostream& out, Format format, uint8_t reg);
void RunSet(uint8_t reg, uint8_t value, const SetOptions& options);
// Prints every register it could read; returns false when any read failed
// (each failure already told on `err`).
// Registers whose reading changes the sensor are shown as not read unless `all`.
bool RunDump(std::ostream& out, std::ostream& err, Format format, bool all);
// Samples until `count` or until `stop` turns true.
void RunWatch(std::ostream& out, std::ostream& err, Format format, const WatchOptions& options,
              const std::atomic<bool>& stop);

}  // namespace kestrane::tool
