// SPDX-License-Identifier: MIT
// Signal maths below the tool and the Utility, depending on neither: the
// part's tilt from gravity, many samples reduced to what one pixel column
// shows, and the spectrum of an axis.
#pragma once

#include <span>
#include <vector>

namespace kestrane::analysis {

// Roll and pitch in degrees from the acceleration the part feels at rest:
// roll = atan2(y, z), pitch = atan(-x / sqrt(y^2 + z^2)).
struct Tilt {
  double roll_deg = 0;
  double pitch_deg = 0;
};
Tilt TiltOf(double x, double y, double z);

// What one pixel column shows of the samples that fall in it: their least
// and greatest value, so that a one-sample spike is never lost to
// decimation, and whether a sample in it was lost.
struct Column {
  double min = 0, max = 0;
  bool empty = true;  // no sample fell in it
  bool loss = false;
};
// `values` in time order, a lost sample as NaN, spread evenly over `columns`.
std::vector<Column> Decimate(std::span<const double> values, int columns);

// Amplitude spectrum of evenly spaced samples: the mean removed, a Hann
// window, amplitude in the samples' unit (a sine of amplitude A shows A).
struct Spectrum {
  std::vector<double> frequency_hz;  // bins 0 to N/2
  std::vector<double> amplitude;
  // The strongest bin above 0 Hz, refined between bins from its neighbours
  // (the Hann window's shape), so a tone between two bins reads true.
  double peak_hz = 0;
  double peak_amplitude = 0;
};
inline constexpr size_t kFewestSpectrumPoints = 16;
// `samples.size()` must be even and at least kFewestSpectrumPoints.
Spectrum ComputeSpectrum(std::span<const double> samples, double rate_hz);

}  // namespace kestrane::analysis
