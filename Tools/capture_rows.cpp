// SPDX-License-Identifier: MIT
#include "capture_rows.h"

#include <cmath>
#include <utility>

namespace kestrane::tool {

namespace {

constexpr double kPerMicrosecond = 1e6;

}  // namespace

CaptureRows::CaptureRows(Format format, const CaptureOptions& options)
    : format_(format),
      units_(options.units),
      unit_(ScaleOf(options.units)),
      scale_(std::pow(10.0, unit_.decimals)),
      wall_clock_(options.wall_clock) {
  columns_ = {"n", "t"};
  if (wall_clock_) columns_.push_back("utc");
  columns_.insert(columns_.end(), {"x", "y", "z"});
}

double CaptureRows::Scaled(int16_t count) const { return std::round(count * per_count_ * scale_) / scale_; }

void CaptureRows::AppendValue(int16_t count) {
  if (units_ == Units::kRaw) {
    AppendInteger(pending_, count);
  } else {
    AppendJsonNumber(pending_, Scaled(count), unit_.decimals);
  }
}

void CaptureRows::Sample(const G_Sensor_Sample& s, const SampleTime& time) {
  per_count_ = unit_.per_g * time.g_per_count;
  const double t = std::round(time.after_first_s * kPerMicrosecond) / kPerMicrosecond;
  if (format_ == Format::kText) {
    AppendText(s, t, time.utc_s);
    return;
  }
  const bool json = format_ == Format::kJson;
  if (!json && !std::exchange(headed_, true)) {
    for (size_t column = 0; column < columns_.size(); ++column)
      pending_.append(column ? "," : "").append(columns_[column]);
    pending_ += '\n';
  }
  size_t column = 0;
  // The separator before the next column and, in JSON, its key.
  const auto next = [&] {
    if (json) {
      pending_.append(column ? ",\"" : "{\"").append(columns_[column]).append("\":");
    } else if (column) {
      pending_ += ',';
    }
    ++column;
  };
  next();
  AppendInteger(pending_, static_cast<int64_t>(s.n));
  next();
  AppendJsonNumber(pending_, t, kMicrosecondDecimals);
  if (wall_clock_) {
    next();
    if (json) pending_ += '"';
    utc_.Append(pending_, time.utc_s);
    if (json) pending_ += '"';
  }
  for (const int16_t count : {s.x, s.y, s.z}) {
    next();
    AppendValue(count);
  }
  pending_ += json ? "}\n" : "\n";
}

void CaptureRows::AppendText(const G_Sensor_Sample& s, double t, double utc_s) {
  std::string line = Printed("%8llu %10.4f", static_cast<unsigned long long>(s.n), t);
  if (wall_clock_) {
    line += ' ';
    utc_.Append(line, utc_s);
  }
  for (const int16_t count : {s.x, s.y, s.z}) {
    line += Printed(" %9.*f", unit_.decimals, units_ == Units::kRaw ? count : Scaled(count));
  }
  if (!std::exchange(headed_, true)) {
    Record names;
    for (const char* key : columns_) names[key] = nullptr;
    pending_.append(TextHeader(names, line)).append("\n");
  }
  pending_.append(line).append("\n");
}

void CaptureRows::Gap(uint64_t from_n, uint64_t lost) {
  if (format_ == Format::kJson) {
    pending_ += Printed("{\"gap\":{\"from_n\":%llu,\"lost\":%llu}}\n",
                        static_cast<unsigned long long>(from_n), static_cast<unsigned long long>(lost));
  } else {
    pending_.append("# gap: ").append(GapText(from_n, lost)).append("\n");
  }
}

void CaptureRows::WriteTo(std::ostream& out, const std::string& name) {
  out.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
  pending_.clear();
  CheckWritten(out, name);
}

}  // namespace kestrane::tool
