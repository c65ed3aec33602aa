// SPDX-License-Identifier: MIT
// The two jobs a production line runs on every accelerometer: the datasheet's
// self-test and a one-shot flat offset calibration. Both leave the registers
// they borrow as they found them.
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "adxl345.h"
#include "output.h"

namespace kestrane::tool {

inline constexpr unsigned kDefaultStationSamples = 100;

struct SelfTestOptions {
  unsigned samples = kDefaultStationSamples;           // averaged with SELF_TEST off, then on
  double supply_v = adxl345::kSelfTestDefaultSupplyV;  // the sensor's VS; the limits scale with it
};

// An axis the device lies along, pointing up: "+z" (flat, face up), "-x", ...
struct Orientation {
  int axis = 2;  // 0 X, 1 Y, 2 Z
  int sign = 1;
};

struct CalibrateOptions {
  unsigned samples = kDefaultStationSamples;
  Orientation up;
  bool dry_run = false;  // report the offsets, write nothing
};

// The orientations by name ("+z", "-x", ...), the usual one first.
std::vector<std::pair<std::string, Orientation>> OrientationChoices();
// "2.5", and "2.0 to 3.6": the supply range the self-test limits are known for.
std::string SupplyText(double volts);
std::string SupplyRangeText();
// Throws UsageError unless `text` is a voltage within the part's supply range.
double ParseSupply(const std::string& text);

// Prints each axis's output change against its limits; returns true when all
// pass. Throws DeviceError on a failed library call or when `stop` turns true.
bool RunSelfTest(std::ostream& out, Format format, const SelfTestOptions& options,
                 const std::atomic<bool>& stop);

// Computes OFSX, OFSY and OFSZ from the average reading, writes them (unless a
// dry run) and prints what is left of the error after a second average.
void RunCalibrate(std::ostream& out, Format format, const CalibrateOptions& options,
                  const std::atomic<bool>& stop);

}  // namespace kestrane::tool
