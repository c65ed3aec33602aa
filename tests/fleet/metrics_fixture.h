// SPDX-License-Identifier: MIT
// A known signal as the capture engine drains it, and the exposition's
// samples by name: what the fleet's tests feed its figures and read back.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "exposition.h"
#include "vibration_metrics.h"

namespace fleet_fixture {

inline constexpr double kGPerCount = 0.0039;  // full resolution

// Every sample line of an exposition: "name{labels}" to its value.
inline std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.rfind(' ');
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

// 0.1 g at 37 Hz on x, on 1 g of z, as counts.
inline std::vector<int16_t> Sine(uint64_t first_n, size_t count, double rate_hz) {
  std::vector<int16_t> xyz;
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(first_n + i) / rate_hz;
    xyz.push_back(
        static_cast<int16_t>(std::lround(0.1 * std::sin(2 * std::numbers::pi * 37 * t) / kGPerCount)));
    xyz.push_back(0);
    xyz.push_back(static_cast<int16_t>(std::lround(1 / kGPerCount)));
  }
  return xyz;
}

inline std::string Written(const kestrane::fleet::VibrationMetrics& metrics) {
  kestrane::fleet::Exposition out;
  metrics.WriteTo(out);
  return out.Text();
}

}  // namespace fleet_fixture
