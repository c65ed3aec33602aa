// SPDX-License-Identifier: MIT
#include "vibration_metrics.h"

#include <cmath>
#include <cstdio>

namespace kestrane::fleet {

namespace {

// Turns drained accelerometer counts into running totals and per-axis vibration figures, and
// renders both as Prometheus families or one JSON object. Add scales each count to m/s^2 and feeds
// it to sums that are never reset and to windows that empty whenever they fill; a full window
// replaces latest_. WriteTo and Summary only read this state, and both leave out the window
// figures until a first window has been whole.
constexpr std::array<const char*, 3> kAxes = {"x", "y", "z"};
constexpr const char* kPrefix = "kestrane_gsensor_";

// %g keeps six significant digits and drops trailing zeros, so 31.5 gives "31.5" and 1000.0 gives
// "1000"; even its exponent form fits in 16 bytes.
std::string Hz(double hz) {
  char text[16];
  std::snprintf(text, sizeof text, "%g", hz);
  return text;
}

}  // namespace

void VibrationMetrics::Add(const SampleRun& run) {
  // Integer division ignores an incomplete last triple: 8 counts make 2 samples.
  const size_t count = run.xyz.size() / 3;
  // An empty next_n_ means there is nothing to follow on from. With next_n_ at 100, a run starting
  // at 130 adds 30 to lost_ and drops the partial window, while one starting at 100 continues it.
  if (next_n_ && run.first_n > *next_n_) {
    lost_ += run.first_n - *next_n_;
    for (auto& axis : window_) axis.clear();
  }
  next_n_ = run.first_n + count;
  nominal_rate_hz_ = run.nominal_rate_hz;
  measured_rate_hz_ = run.measured_rate_hz;
  const double scale = run.g_per_count * adxl345::kStandardGravity;
  // The nominal rate sets the length: 0.5 s at 3200 Hz is 1600 samples.
  const auto window_samples = static_cast<size_t>(std::lround(window_s_ * run.nominal_rate_hz));
  for (size_t i = 0; i < count; ++i) {
    for (size_t axis = 0; axis < 3; ++axis) {
      const double value = run.xyz[3 * i + axis] * scale;
      sum_[axis] += value;
      square_sum_[axis] += value * value;
      window_[axis].push_back(value);
    }
    ++samples_;
    // The three windows grow in step, so the first one's size stands for all. The test is >=
    // because a run with a lower rate can shrink window_samples below what is already held.
    if (window_[0].size() >= window_samples && window_samples >= analysis::kFewestSpectrumPoints) {
      latest_.emplace();
      for (size_t axis = 0; axis < 3; ++axis) {
        (*latest_)[axis] = analysis::ComputeVibration(window_[axis], run.nominal_rate_hz);
        // Emptying here makes successive windows adjoin without overlapping, and lets one long run
        // complete several of them; latest_ keeps the last.
        window_[axis].clear();
      }
    }
  }
}

void VibrationMetrics::Restart() {
  // Only continuity is forgotten: the totals, the event counts and the latest figures carry on
  // across subscriptions.
  next_n_.reset();
  for (auto& axis : window_) axis.clear();
}

void VibrationMetrics::AddEvents(uint8_t bits) {
  for (size_t i = 0; i < adxl345::kEventNames.size(); ++i) {
    // One call adds at most one to each kind, and bits that kEventNames doesn't list are ignored.
    if ((bits & adxl345::kEventNames[i].bit) != 0) ++events_[i];
  }
}

void VibrationMetrics::WriteTo(Exposition& out) const {
  using Type = Exposition::Type;
  const std::string p = kPrefix;
  // Writes one family with a sample per axis; value is called with the axis index, 0 to 2.
  const auto per_axis = [&](const std::string& name, Type type, const char* help, auto value) {
    out.Family(p + name, type, help);
    for (size_t axis = 0; axis < 3; ++axis) out.Sample({{"axis", kAxes[axis]}}, value(axis));
  };

  out.Family(p + "up", Type::kGauge, "1 while the daemon reaches the sensor and captures, else 0");
  out.Sample({}, up_ ? 1 : 0);
  out.Family(p + "build_info", Type::kGauge, "the exporter's version, as a label; always 1");
  out.Sample({{"version", KESTRANE_VERSION}}, 1);
  out.Family(p + "output_rate_hertz", Type::kGauge, "the sensor's output rate as set");
  out.Sample({}, nominal_rate_hz_);
  out.Family(p + "measured_rate_hertz", Type::kGauge, "the sensor's output rate as its own clock runs");
  out.Sample({}, measured_rate_hz_);
  out.Family(p + "window_seconds", Type::kGauge, "the length of the window the vibration figures cover");
  out.Sample({}, window_s_);

  out.Family(p + "samples_total", Type::kCounter, "samples drained from the sensor");
  out.Sample({}, static_cast<double>(samples_));
  out.Family(p + "samples_lost_total", Type::kCounter,
             "samples the sensor made that were lost before a drain");
  out.Sample({}, static_cast<double>(lost_));
  // This sum is a gauge because acceleration is signed and the sum can fall, which a Prometheus
  // counter must not. If it grows by 981 while samples_total grows by 100, the mean over that
  // range is 9.81 m/s^2.
  per_axis(
      "acceleration_sum_meters_per_second_squared", Type::kGauge,
      "the sum of every sample's acceleration; with samples_total and the sum of squares, the exact mean "
      "and RMS over any range",
      [&](size_t axis) { return sum_[axis]; });
  per_axis("acceleration_square_sum_total", Type::kCounter,
           "the sum of every sample's squared acceleration, in (m/s^2)^2",
           [&](size_t axis) { return square_sum_[axis]; });

  out.Family(p + "events_total", Type::kCounter, "events the sensor latched, by kind");
  for (size_t i = 0; i < adxl345::kEventNames.size(); ++i)
    out.Sample({{"kind", std::string(adxl345::kEventNames[i].name)}}, static_cast<double>(events_[i]));

  // Before the first whole window these families are absent, so that a missing figure can't be
  // mistaken for a measured zero.
  if (!latest_) return;
  const auto& v = *latest_;
  per_axis("acceleration_rms_meters_per_second_squared", Type::kGauge,
           "RMS acceleration over the last window, its mean removed",
           [&](size_t axis) { return v[axis].rms; });
  per_axis("acceleration_peak_meters_per_second_squared", Type::kGauge,
           "the largest distance from the mean over the last window",
           [&](size_t axis) { return v[axis].peak; });
  per_axis("acceleration_crest_factor", Type::kGauge, "peak over RMS in the last window; 0 when still",
           [&](size_t axis) { return v[axis].crest_factor; });
  out.Family(p + "velocity_rms_meters_per_second", Type::kGauge,
             "RMS velocity over the last window, integrated over the band the label names");
  for (size_t axis = 0; axis < 3; ++axis) {
    // The upper edge comes from each axis's own result; edges of 10 and 1000 would give the label
    // "10-1000Hz".
    out.Sample({{"axis", kAxes[axis]},
                {"band", Hz(analysis::kVelocityLowHz) + "-" + Hz(v[axis].velocity_high_hz) + "Hz"}},
               v[axis].velocity_rms);
  }
  out.Family(p + "octave_band_rms_meters_per_second_squared", Type::kGauge,
             "RMS acceleration in each octave band over the last window, by its nominal centre in Hz");
  for (size_t axis = 0; axis < 3; ++axis) {
    for (const analysis::OctaveBand& band : v[axis].octaves)
      out.Sample({{"axis", kAxes[axis]}, {"band", Hz(band.nominal_hz)}}, band.rms);
  }
}

// The raw sums and octave bands are not included here; only WriteTo gives them.
nlohmann::json VibrationMetrics::Summary() const {
  nlohmann::json events = nlohmann::json::object();
  for (size_t i = 0; i < adxl345::kEventNames.size(); ++i) events[adxl345::kEventNames[i].name] = events_[i];
  nlohmann::json summary = {{"up", up_},
                            {"rate_hz", nominal_rate_hz_},
                            {"measured_rate_hz", measured_rate_hz_},
                            {"window_s", window_s_},
                            {"samples", samples_},
                            {"samples_lost", lost_},
                            {"events", events}};
  if (!latest_) return summary;
  for (size_t axis = 0; axis < 3; ++axis) {
    const analysis::Vibration& v = (*latest_)[axis];
    // The first assignment creates the "axes" object, so a reader must expect that key to be
    // absent until a window has been whole.
    summary["axes"][kAxes[axis]] = {
        {"rms_m_s2", v.rms},
        {"peak_m_s2", v.peak},
        {"crest_factor", v.crest_factor},
        {"velocity_rms_m_s", v.velocity_rms},
        {"velocity_band", Hz(analysis::kVelocityLowHz) + "-" + Hz(v.velocity_high_hz) + "Hz"}};
  }
  return summary;
}

}  // namespace kestrane::fleet
