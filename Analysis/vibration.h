// SPDX-License-Identifier: MIT
// The figures condition monitoring trends, over one window of one axis:
// acceleration RMS and peak about the mean, their ratio, velocity RMS over
// a stated band, and RMS per octave band.
#pragma once

#include <span>
#include <vector>

namespace kestrane::analysis {

// Velocity is integrated from here to half the rate: below it, integration
// magnifies the sensor's drift and noise. A band of our own, not a standard's.
inline constexpr double kVelocityLowHz = 10;

// Octave bands on base-2 centres (1000 * 2^m Hz), named by their nominal
// centres; those lower than this one are left out, as is any whose upper
// edge lies above half the rate.
struct OctaveBand {
  double nominal_hz;  // 8, 16, 31.5, 63, ...
  double rms;
};

struct Vibration {
  double rms = 0;           // the mean removed
  double peak = 0;          // the largest distance from the mean
  double crest_factor = 0;  // peak / rms; 0 for a signal that does not move
  double velocity_rms = 0;  // integrated over kVelocityLowHz to half the rate
  double velocity_high_hz = 0;
  std::vector<OctaveBand> octaves;
};

// `samples` evenly spaced at `rate_hz`, in any unit (velocity in that unit
// times seconds). An odd count drops the first sample; fewer than 16 throws
// std::invalid_argument.
Vibration ComputeVibration(std::span<const double> samples, double rate_hz);

// The nominal centres of the octave bands ComputeVibration gives at `rate_hz`, in order.
std::vector<double> OctaveBandsHz(double rate_hz);

}  // namespace kestrane::analysis
