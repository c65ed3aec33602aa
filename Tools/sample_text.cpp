// SPDX-License-Identifier: MIT
#include "sample_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "system.h"

namespace kestrane::tool {

namespace {

constexpr double kMicrosPerSecond = 1e6;
// Where a JSON writer turns to an exponent ("1e-05", "1e+15"): below this, and
// from the other up. Rows never hold such values but through a clock gone
// wrong; they are printed by the writer itself then.
constexpr double kSmallestPlain = 1e-4;
constexpr double kLargestPlain = 1e15;

}  // namespace

void UtcText::Append(std::string& out, double utc_s) {
  const double whole = std::floor(utc_s);
  auto micros = static_cast<long>(std::llround((utc_s - whole) * kMicrosPerSecond));
  auto second = static_cast<std::time_t>(whole);
  if (micros == static_cast<long>(kMicrosPerSecond)) {
    micros = 0;
    ++second;
  }
  if (second != second_) {
    std::tm utc{};
    sys::UtcTime(second, &utc);
    std::strftime(whole_, sizeof whole_, "%Y-%m-%dT%H:%M:%S", &utc);
    second_ = second;
  }
  char fraction[16];
  const int length = std::snprintf(fraction, sizeof fraction, ".%06ldZ", micros);
  out.append(whole_).append(fraction, static_cast<size_t>(length));
}

std::string IsoUtc(double utc_s) {
  std::string text;
  UtcText().Append(text, utc_s);
  return text;
}

void AppendJsonNumber(std::string& out, double value, int decimals) {
  const double size = std::fabs(value);
  if ((size != 0 && size < kSmallestPlain) || size >= kLargestPlain || !std::isfinite(value)) {
    out += nlohmann::json(value).dump();
    return;
  }
  const size_t start = out.size();
  AppendFixed(out, value, decimals);
  // The shortest form of a value rounded to `decimals` is its fixed form without the trailing zeros.
  const size_t point = out.find('.', start);
  if (point == std::string::npos) {
    out += ".0";
    return;
  }
  size_t end = out.size();
  while (end > point + 2 && out[end - 1] == '0') --end;
  out.resize(end);
}

void AppendInteger(std::string& out, int64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

std::string GapText(uint64_t from_n, uint64_t lost) {
  char text[96];
  std::snprintf(text, sizeof text, "%llu samples lost, n %llu to %llu", static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(from_n), static_cast<unsigned long long>(from_n + lost - 1));
  return text;
}

void AppendFixed(std::string& out, double value, int decimals) {
  char text[48];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  out.append(text, result.ptr);
}

}  // namespace kestrane::tool
