// SPDX-License-Identifier: MIT
#include "shock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "adxl345.h"

namespace kestrane::analysis::shock {

namespace {

using adxl345::kStandardGravity;

// A free fall reads less than this on the vector sum (the part's own
// free-fall detection is set between 0.3 and 0.6 g; halfway, a step from rest
// to a fall crosses it halfway between samples), for at least this long,
// and ends at most this long before the impact's pulse rises.
constexpr double kFreeFallG = 0.5;
constexpr double kShortestFallS = 0.05;
constexpr double kMostFallToPulseS = 0.05;

// The extreme of the parabola through three successive values, around the
// middle one: a response swings between samples, and at ten samples to its
// period the largest sample misses up to 5 % of its peak.
double Vertex(double before, double middle, double after) {
  const double curve = (before + after) / 2 - middle;
  const double slope = (after - before) / 2;
  return curve == 0 ? middle : middle - slope * slope / (4 * curve);
}

// Where, between samples i - 1 and i (as a fraction past i - 1), the straight
// line between their values crosses `level`.
double Crossing(double before, double after, double level) {
  return before == after ? 1 : (level - before) / (after - before);
}

}  // namespace

std::vector<double> OctaveFrequencies(double lowest_hz, double highest_hz, int per_octave) {
  std::vector<double> frequencies;
  for (int k = 0;; ++k) {
    const double f = lowest_hz * std::exp2(static_cast<double>(k) / per_octave);
    if (f > highest_hz) break;
    frequencies.push_back(f);
  }
  return frequencies;
}

// The ramp-invariant filter of the absolute acceleration of a base-excited
// oscillator (Smallwood's, as ISO 18431-4 gives it): exact for an input
// that is straight between samples. The input then stops, and the residual
// swing is followed for a period and a little more. Each swing's extreme is
// taken between the samples around it.
// The relative displacement z of a base-excited oscillator, z'' + 2 zeta w z'
// + w^2 z = -a, stepped exactly over a base acceleration `a` straight between
// samples (a first-order hold): state (z, z') by e^(A T), and each sample's
// share of the input by the integrals of e^(A s) over the step.
class RelativeDisplacement {
 public:
  RelativeDisplacement(double omega, double damping, double step_s) {
    const double damped = omega * std::sqrt(1 - damping * damping);
    const double e = std::exp(-damping * omega * step_s);
    const double c = std::cos(damped * step_s), s = std::sin(damped * step_s);
    const double zw = damping * omega;
    const Matrix phi = {e * (c + zw / damped * s), e * s / damped, -e * omega * omega * s / damped,
                        e * (c - zw / damped * s)};
    const Matrix inverse = {-2 * damping / omega, -1 / (omega * omega), 1, 0};  // of A
    const Matrix whole = inverse * (phi - Matrix::Identity());                  // of e^(A s), 0..T
    const Matrix weighted = whole * step_s - inverse * (phi * step_s - whole);  // of e^(A s) (T - s)
    phi_ = phi;
    // B = (0, -1): the second columns, negated.
    later_ = {-weighted.b / step_s, -weighted.d / step_s};
    now_ = {-whole.b - later_[0], -whole.d - later_[1]};
  }
  // The displacement after the step from `before` to `after`, in the input's unit times s^2.
  double Step(double before, double after) {
    const double z = phi_.a * z_ + phi_.b * rate_ + now_[0] * before + later_[0] * after;
    rate_ = phi_.c * z_ + phi_.d * rate_ + now_[1] * before + later_[1] * after;
    z_ = z;
    return z_;
  }

 private:
  struct Matrix {
    double a, b, c, d;  // row by row
    static Matrix Identity() { return {1, 0, 0, 1}; }
    Matrix operator*(const Matrix& o) const {
      return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
    Matrix operator*(double k) const { return {a * k, b * k, c * k, d * k}; }
    Matrix operator-(const Matrix& o) const { return {a - o.a, b - o.b, c - o.c, d - o.d}; }
  };
  Matrix phi_{};
  std::array<double, 2> now_{}, later_{};
  double z_ = 0, rate_ = 0;
};

// The most and least of a response sampled as `next` gives it, each taken at
// the vertex through it and its neighbours, as a response swings between samples.
struct Extremes {
  double most = 0, least = 0;
  double y1 = 0, y2 = 0;
  size_t seen = 0;
  void Add(double y) {
    most = std::max(most, y);
    least = std::min(least, y);
    if (seen >= 2 && y1 >= y2 && y1 >= y) most = std::max(most, Vertex(y2, y1, y));
    if (seen >= 2 && y1 <= y2 && y1 <= y) least = std::min(least, Vertex(y2, y1, y));
    y2 = y1, y1 = y;
    ++seen;
  }
};

std::vector<SrsPoint> ResponseSpectrum(std::span<const double> g, double rate_hz,
                                       std::span<const double> frequencies_hz, double damping) {
  std::vector<SrsPoint> spectrum;
  spectrum.reserve(frequencies_hz.size());
  const double step_s = 1 / rate_hz;
  for (const double f : frequencies_hz) {
    const double omega = 2 * std::numbers::pi * f;
    const double damped = omega * std::sqrt(1 - damping * damping);
    const double e = std::exp(-damping * omega * step_s);
    const double k = damped * step_s;
    const double c = e * std::cos(k);
    const double s_over_k = e * std::sin(k) / k;
    const double b0 = 1 - s_over_k, b1 = 2 * (s_over_k - c), b2 = e * e - s_over_k;
    const double a1 = 2 * c, a2 = -e * e;
    const size_t residual = static_cast<size_t>(std::ceil(rate_hz / f)) + 2;
    RelativeDisplacement relative(omega, damping, step_s);
    Extremes acceleration, displacement;
    double x1 = 0, x2 = 0;
    for (size_t n = 0; n < g.size() + residual; ++n) {
      const double x = n < g.size() ? g[n] : 0;
      acceleration.Add(b0 * x + b1 * x1 + b2 * x2 + a1 * acceleration.y1 + a2 * acceleration.y2);
      displacement.Add(relative.Step(x1 * adxl345::kStandardGravity, x * adxl345::kStandardGravity));
      x2 = x1, x1 = x;
    }
    spectrum.push_back(
        {f, acceleration.most, -acceleration.least, omega * displacement.most, -omega * displacement.least});
  }
  return spectrum;
}

std::optional<Pulse> FindPulse(std::span<const double> g, double rate_hz, bool clipped) {
  if (g.size() < 3) return std::nullopt;
  const auto largest =
      std::max_element(g.begin(), g.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
  Pulse pulse;
  pulse.peak_index = static_cast<size_t>(largest - g.begin());
  // The peak between the samples around it: at nine samples to a pulse the
  // largest one may be 6 % short of it.
  const size_t i = pulse.peak_index;
  pulse.peak_g = !clipped && i > 0 && i + 1 < g.size() ? Vertex(g[i - 1], g[i], g[i + 1]) : g[i];
  if (pulse.peak_g == 0) return pulse;
  if (std::abs(pulse.peak_g) < std::abs(g[i])) pulse.peak_g = g[i];  // a peak at a window's edge
  const double sign = pulse.peak_g > 0 ? 1 : -1;
  const auto at = [&](size_t i) { return sign * g[i]; };  // the pulse's way up
  const double level = kPulseShare * std::abs(pulse.peak_g);

  // Above the share of the peak: samples first to last, and where the line
  // between samples crosses it at either end.
  size_t first = pulse.peak_index, last = pulse.peak_index;
  while (first > 0 && at(first - 1) >= level) --first;
  while (last + 1 < g.size() && at(last + 1) >= level) ++last;
  const double rise = first > 0 ? first - 1 + Crossing(at(first - 1), at(first), level) : 0;
  const double fall = last + 1 < g.size() ? last + Crossing(at(last), at(last + 1), level) : last;
  pulse.start_s = rise / rate_hz;
  pulse.duration_s = (fall - rise) / rate_hz;

  // The velocity change, from the zero crossing before the pulse to the one
  // after (the window's edge where there is none), by trapezoids.
  size_t from = first, to = last;
  while (from > 0 && at(from - 1) > 0) --from;
  while (to + 1 < g.size() && at(to + 1) > 0) ++to;
  double area = 0;
  for (size_t i = from; i < to; ++i) area += (g[i] + g[i + 1]) / 2;
  if (from > 0) area += g[from] * (1 - Crossing(at(from - 1), at(from), 0)) / 2;
  if (to + 1 < g.size()) area += g[to] * Crossing(at(to), at(to + 1), 0) / 2;
  pulse.delta_v_m_s = area / rate_hz * kStandardGravity;

  // A half-sine of peak A and length T changes the velocity by 2 A T / pi.
  pulse.half_sine_g = std::abs(pulse.peak_g);
  pulse.half_sine_s =
      std::numbers::pi * std::abs(pulse.delta_v_m_s) / (2 * pulse.half_sine_g * kStandardGravity);
  return pulse;
}

double Baseline(std::span<const double> g) {
  if (g.empty()) return 0;
  std::vector<double> sorted(g.begin(), g.end());
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle;
}

std::optional<double> FallBefore(std::span<const std::array<double, 3>> g, double rate_hz,
                                 size_t before_index) {
  const auto magnitude = [&](size_t i) { return std::hypot(g[i][0], g[i][1], g[i][2]); };
  before_index = std::min(before_index, g.size());
  const auto most_gap = static_cast<size_t>(kMostFallToPulseS * rate_hz);
  size_t end = before_index;  // one past the fall's last sample
  while (end > 0 && before_index - end <= most_gap && magnitude(end - 1) >= kFreeFallG) --end;
  if (end == 0 || magnitude(end - 1) >= kFreeFallG) return std::nullopt;
  size_t start = end - 1;
  while (start > 0 && magnitude(start - 1) < kFreeFallG) --start;
  if (start == 0) return std::nullopt;  // it began before the window: its length is not known
  // Its edges where the vector sum crosses the threshold, between samples.
  const double began = start - 1 + Crossing(magnitude(start - 1), magnitude(start), kFreeFallG);
  const double ended =
      end < g.size() ? end - 1 + Crossing(magnitude(end - 1), magnitude(end), kFreeFallG) : end - 1;
  const double seconds = (ended - began) / rate_hz;
  if (seconds < kShortestFallS) return std::nullopt;
  return seconds;
}

double DropHeightM(double seconds) { return kStandardGravity * seconds * seconds / 2; }

std::optional<Event> AnalyseEvent(std::span<const std::array<double, 3>> g, double rate_hz,
                                  double full_scale_g, std::optional<int> only_axis) {
  std::optional<Event> strongest;
  for (int a = 0; a < 3; ++a) {
    if (only_axis && *only_axis != a) continue;
    std::vector<double> axis;
    axis.reserve(g.size());
    for (const auto& sample : g) axis.push_back(sample[a]);
    const double baseline = Baseline(axis);
    bool clipped = false;
    for (double& value : axis) {
      clipped = clipped || std::abs(value) >= full_scale_g;
      value -= baseline;
    }
    const auto pulse = FindPulse(axis, rate_hz, clipped);
    if (pulse && (!strongest || std::abs(pulse->peak_g) > std::abs(strongest->pulse.peak_g)))
      strongest = Event{.axis = a, .g = std::move(axis), .pulse = *pulse, .clipped = clipped, .fall_s = {}};
  }
  if (!strongest) return std::nullopt;
  const auto start = static_cast<size_t>(strongest->pulse.start_s * rate_hz);
  strongest->fall_s = FallBefore(g, rate_hz, start);
  return strongest;
}

Told Rounded(const Event& event) {
  const auto to = [](double value, double places) { return std::round(value * places) / places; };
  const Pulse& p = event.pulse;
  Told told{to(p.peak_g, 1e3),
            to(std::abs(p.delta_v_m_s), 1e4),
            to(p.duration_s * 1e3, 1e2),
            to(p.half_sine_g, 1e3),
            to(p.half_sine_s * 1e3, 1e2),
            std::nullopt,
            std::nullopt};
  if (event.fall_s) {
    told.drop_height_m = to(DropHeightM(*event.fall_s), 1e3);
    told.fall_ms = to(*event.fall_s * 1e3, 10);
  }
  return told;
}

}  // namespace kestrane::analysis::shock
