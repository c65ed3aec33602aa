// SPDX-License-Identifier: MIT
// A shock in the terms those who log transport shocks and drops are asked
// for: the pulse's peak, its velocity change (delta-V), its length and the
// half-sine it is equivalent to; its shock response spectrum (SRS: how far
// a part resonating at each frequency would be driven), by the ramp-invariant
// recursive filters of ISO 18431-4; and, for a free fall before the impact,
// the height it fell from. One window of one axis at a time, in g.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kestrane::analysis::shock {

inline constexpr double kDefaultDamping = 0.05;
inline constexpr int kPointsPerOctave = 12;
inline constexpr double kLowestHz = 2;
// The spectrum goes to this share of the rate; it is trustworthy only to
// the second (a sample period must be a small part of the oscillator's).
inline constexpr double kHighestShareOfRate = 0.25;
inline constexpr double kTrustedShareOfRate = 0.1;
// A pulse lasts while it stays above this share of its peak.
inline constexpr double kPulseShare = 0.1;

// The oscillators' natural frequencies: `per_octave` to the octave from
// `lowest_hz` (on base-2 steps), the last one no higher than `highest_hz`.
std::vector<double> OctaveFrequencies(double lowest_hz, double highest_hz, int per_octave = kPointsPerOctave);

// The maximax response of an oscillator at each frequency to `g` (the
// baseline removed, evenly spaced at `rate_hz`), the most positive and the
// most negative (as a magnitude), the residual after the window included:
// its absolute acceleration (the SRS), and its pseudo-velocity, the natural
// angular frequency times its displacement relative to the base (the PVSS;
// the velocity change of the pulse at low frequencies, the peak over the
// angular frequency at high ones). Both by ramp-invariant recursive filters:
// exact for a base acceleration straight between samples.
struct SrsPoint {
  double frequency_hz;
  double positive_g;
  double negative_g;
  double pv_positive_m_s = 0;
  double pv_negative_m_s = 0;
};
std::vector<SrsPoint> ResponseSpectrum(std::span<const double> g, double rate_hz,
                                       std::span<const double> frequencies_hz,
                                       double damping = kDefaultDamping);

// The largest excursion of `g` (the baseline removed) and the pulse around
// it; its peak refined between samples but for a clipped pulse, whose top is
// no curve. Nothing for fewer than three samples.
struct Pulse {
  size_t peak_index = 0;   // the largest sample
  double peak_g = 0;       // signed, between the samples around it
  double start_s = 0;      // from the window's first sample, where it rose past kPulseShare of the peak
  double duration_s = 0;   // above kPulseShare of the peak
  double delta_v_m_s = 0;  // across the pulse, from the zero crossing before it to the one after
  // The half-sine of the same peak and the same velocity change.
  double half_sine_g = 0;
  double half_sine_s = 0;
};
std::optional<Pulse> FindPulse(std::span<const double> g, double rate_hz, bool clipped = false);

// The baseline of a window: each axis's median, the part at rest before or
// after a short pulse.
double Baseline(std::span<const double> g);

// A free fall that ends at most a little before `before_index`: the vector
// sum of `g` (as the part reads it, gravity in) near zero. Its length in
// seconds; nothing without one.
std::optional<double> FallBefore(std::span<const std::array<double, 3>> g, double rate_hz,
                                 size_t before_index);
// The height a free fall of `seconds` started from: h = g t^2 / 2.
double DropHeightM(double seconds);

// A window of three axes in g as the part read them, in the field's terms:
// the pulse of its strongest axis (or `only_axis`), each axis's baseline
// removed, and a fall before it. Nothing for fewer than three samples.
struct Event {
  int axis = 0;           // 0, 1, 2: x, y, z
  std::vector<double> g;  // that axis, its baseline removed
  Pulse pulse;
  bool clipped = false;  // a sample at `full_scale_g`: the figures are a lower bound
  std::optional<double> fall_s;
};
std::optional<Event> AnalyseEvent(std::span<const std::array<double, 3>> g, double rate_hz,
                                  double full_scale_g, std::optional<int> only_axis = std::nullopt);

// An event's figures as they are told (the tool's summaries, the MQTT
// events): in these units, to the places the samples can tell; delta-V as a
// magnitude; the height and the fall only after one.
struct Told {
  double peak_g, delta_v_m_s, duration_ms, half_sine_g, half_sine_ms;
  std::optional<double> drop_height_m, fall_ms;
};
Told Rounded(const Event& event);

}  // namespace kestrane::analysis::shock
