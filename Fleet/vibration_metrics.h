// SPDX-License-Identifier: MIT
// What the fleet is told of the sensor: every sample it drains is
// counted and summed, and each whole window of consecutive samples gives
// its vibration figures per axis; events are counted by kind. Written out
// as Prometheus metrics; no I/O here.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adxl345.h"
#include "exposition.h"
#include "signal_math.h"
#include "vibration.h"

namespace kestrane::fleet {

// A run of consecutive samples as the capture engine drained them.
struct SampleRun {
  uint64_t first_n = 0;
  std::span<const int16_t> xyz;  // x, y, z counts of each sample
  double g_per_count = 0;
  double nominal_rate_hz = 0;
  double measured_rate_hz = 0;
};

class VibrationMetrics {
 public:
  explicit VibrationMetrics(double window_s) : window_s_(window_s) {}

  // The samples of the capture, in order; a gap in the indices counts as
  // lost and starts a new window, for a window holds consecutive samples.
  void Add(const SampleRun& run);
  // A new subscription: its first index follows no earlier one, and the
  // samples between were never asked for, so none of them counts as lost.
  void Restart();
  // INT_SOURCE's latched event bits, as read.
  void AddEvents(uint8_t bits);
  // Whether the capture runs, through a daemon that reaches the sensor.
  void SetUp(bool up) { up_ = up; }

  void WriteTo(Exposition& out) const;
  // The same figures as one JSON object, for a message.
  nlohmann::json Summary() const;

  bool Up() const { return up_; }
  double WindowS() const { return window_s_; }
  double NominalRateHz() const { return nominal_rate_hz_; }
  double MeasuredRateHz() const { return measured_rate_hz_; }
  uint64_t Samples() const { return samples_; }
  uint64_t Lost() const { return lost_; }
  // The events latched of the kind kEventNames[kind] names.
  uint64_t Events(size_t kind) const { return events_.at(kind); }
  // The newest window's figures per axis, when one is whole.
  const std::optional<std::array<analysis::Vibration, 3>>& Latest() const { return latest_; }

 private:
  double window_s_;
  bool up_ = false;
  std::optional<uint64_t> next_n_;
  uint64_t samples_ = 0;
  uint64_t lost_ = 0;
  std::array<double, 3> sum_{};
  std::array<double, 3> square_sum_{};
  double nominal_rate_hz_ = 0;
  double measured_rate_hz_ = 0;
  std::array<std::vector<double>, 3> window_;
  std::optional<std::array<analysis::Vibration, 3>> latest_;
  std::array<uint64_t, adxl345::kEventNames.size()> events_{};  // as kEventNames orders them
};

}  // namespace kestrane::fleet
