// SPDX-License-Identifier: MIT
// The rows `capture` prints, gathered between two reads of the FIFO and
// written in one go: one write a read, not one a sample. CSV and JSON rows
// are written straight as text, as a JSON writer would print the same
// values; text rows are for people and go through printf.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "capture.h"
#include "output.h"
#include "sample_text.h"
#include "units.h"

namespace kestrane::tool {

class CaptureRows {
 public:
  // Each sample in the unit asked for, by the scale its batch carried.
  CaptureRows(Format format, const CaptureOptions& options);
  void Sample(const G_Sensor_Sample& sample, const SampleTime& time);
  void Gap(uint64_t from_n, uint64_t lost);
  // Writes what was gathered to `out` (`name` for messages) and checks it went.
  void WriteTo(std::ostream& out, const std::string& name);

 private:
  double Scaled(int16_t count) const;  // in the unit, rounded to its decimals
  void AppendValue(int16_t count);
  void AppendText(const G_Sensor_Sample& sample, double t, double utc_s);

  Format format_;
  Units units_;
  UnitScale unit_;
  double scale_;          // 10 to the unit's decimals, for rounding
  double per_count_ = 0;  // the unit's value of one count, as the sample's batch says
  bool wall_clock_;
  std::vector<const char*> columns_;  // their names, in order
  bool headed_ = false;
  std::string pending_;
  UtcText utc_;
};

}  // namespace kestrane::tool
