// SPDX-License-Identifier: MIT
// A sample's fields as text, written straight into a buffer: a capture or a
// recording writes thousands of rows a second, and building a generic value
// (a JSON object, a std::string per field) for each costs more than the
// capture's own work.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kestrane::tool {

// Sample times are written to the microsecond.
inline constexpr int kMicrosecondDecimals = 6;

// ISO 8601 UTC times to the microsecond, "2026-12-16T11:23:48.123456Z". The
// date and time of day are worked out once a second, not once a sample.
class UtcText {
 public:
  void Append(std::string& out, double utc_s);

 private:
  std::time_t second_ = -1;
  char whole_[24] = {};  // "2026-12-16T11:23:48", the second last worked out
};

// An ISO 8601 UTC time to the microsecond.
std::string IsoUtc(double utc_s);

// `value`, rounded to `decimals` already, as a JSON writer prints a double
// (shortest form, at least one decimal: 0.0, 1.25, -0.0039).
void AppendJsonNumber(std::string& out, double value, int decimals);

void AppendInteger(std::string& out, int64_t value);

// A run of lost samples as the files and the capture's rows tell it:
// "3 samples lost, n 40 to 42" (after "# gap: ").
std::string GapText(uint64_t from_n, uint64_t lost);

// `value` with exactly `decimals` decimals, as printf's %.*f.
void AppendFixed(std::string& out, double value, int decimals);

}  // namespace kestrane::tool
