// SPDX-License-Identifier: MIT
// Register snapshots: every writable register of a sensor in a small text
// file a person can read and diff, written back in a safe order.
//
//   kestrane-gsensor registers 1
//   # anything after a '#' is a comment
//   THRESH_TAP 0x30    # 3000.0 mg
//   ...
//   POWER_CTL 0x08     # measure
//
// The first line names the format and its version; then one register a
// line, by its register-table name, with a value of 0x hex or decimal.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>

#include "output.h"

namespace kestrane::tool {

// Register address to value, in address order.
using Snapshot = std::map<uint8_t, uint8_t>;

inline constexpr int kSnapshotVersion = 1;
// The name that stands for the sensor where a file is expected.
inline constexpr const char* kSensorItself = "-";

// Every writable register of the sensor.
Snapshot ReadSnapshot();
// The file's registers; throws UsageError naming the file and the line for a
// file that is not a snapshot, is of another version, names a register that
// cannot be written (or one twice), or holds a value that is not a byte.
Snapshot ParseSnapshot(std::istream& in, const std::string& name);
void WriteSnapshot(std::ostream& out, const Snapshot& snapshot);
// The snapshot in FILE, read whole and checked; throws UsageError as
// ParseSnapshot does, and for what is not a regular file of snapshot size.
Snapshot LoadSnapshotFile(const std::string& file);

// `save FILE`: the sensor's registers into FILE ("-": standard output).
void RunSave(const std::string& file);
// `restore FILE` once the file is loaded: the sensor in standby, every
// register but POWER_CTL written and read back, interrupts enabled after the
// functions they report, POWER_CTL last.
void RunRestore(const Snapshot& snapshot);
// `diff A B`, each a file or "-" for the sensor: the registers that differ,
// with their decoded fields; true when any differ.
bool RunDiff(std::ostream& out, Format format, const std::string& a, const std::string& b);

}  // namespace kestrane::tool
