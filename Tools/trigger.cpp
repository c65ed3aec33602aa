// SPDX-License-Identifier: MIT
#include "trigger.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "adxl345.h"
#include "arguments.h"
#include "failure.h"

namespace kestrane::tool {

namespace {

// Activity with no level given: a move of an eighth of a g, well above the
// sensor's noise at any rate and below a hand's nudge.
constexpr double kActivityG = 0.125;
// The levels a sensor can reach: its widest range across all three axes.
const double kMostLevelG = adxl345::RangeG(adxl345::kDataFormatRangeMask) * std::sqrt(3.0);

std::string Trimmed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

double ParseLevel(const std::string& whole, const std::string& text) {
  double level = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(level > 0) ||
      level > kMostLevelG) {
    throw UsageError("--on " + Quoted(whole) + ": the level is in g, more than 0 and at most " +
                     Trimmed(std::floor(kMostLevelG)) + ", as in shock:2 or activity:0.2");
  }
  return level;
}

}  // namespace

TriggerRule ParseTrigger(const std::string& text) {
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  const std::string level = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (name == "activity") {
    return {TriggerRule::Kind::kActivity, colon == std::string::npos ? kActivityG : ParseLevel(text, level)};
  }
  if (name == "shock" && colon != std::string::npos)
    return {TriggerRule::Kind::kShock, ParseLevel(text, level)};
  throw UsageError("--on " + Quoted(text) + ": use activity, activity:G or shock:G (G in g, as in shock:2)");
}

// The largest measure a range shows: one axis reads at most the range (a
// magnitude beyond it only where axes clip together, no measure of a shock),
// and moves from rest at most from one end of it to the other.
double ReachG(TriggerRule::Kind kind, int range_g) {
  return kind == TriggerRule::Kind::kShock ? range_g : 2.0 * range_g;
}

void CheckReachable(const TriggerRule& rule, int range_g, const std::string& text) {
  if (rule.level_g <= ReachG(rule.kind, range_g)) return;
  std::string fix;
  for (uint8_t code = 0; code <= adxl345::kDataFormatRangeMask && fix.empty(); ++code) {
    if (rule.level_g <= ReachG(rule.kind, adxl345::RangeG(code)))
      fix = "use --range " + std::to_string(adxl345::RangeG(code)) + ", or a level up to ";
  }
  if (fix.empty()) fix = "no range reaches it; use a level up to ";
  throw UsageError("--on " + Quoted(text) + ": at --range " + std::to_string(range_g) + " " +
                   (rule.kind == TriggerRule::Kind::kShock ? "an axis reads" : "an axis moves") +
                   " at most " + Trimmed(ReachG(rule.kind, range_g)) + " g, so it never fires; " + fix +
                   Trimmed(ReachG(rule.kind, range_g)));
}

std::string Described(const TriggerRule& rule) {
  return (rule.kind == TriggerRule::Kind::kShock ? "shock " : "activity ") + Trimmed(rule.level_g) + " g";
}

Trigger::Trigger(const TriggerRule& rule, double rate_hz)
    : rule_(rule), weight_(1 / std::max(1.0, rate_hz)) {}

std::optional<double> Trigger::Judge(const std::array<double, 3>& g) {
  double measure = 0;
  if (rule_.kind == TriggerRule::Kind::kShock) {
    measure = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  } else {
    if (!rest_) rest_ = g;
    for (size_t axis = 0; axis < 3; ++axis) {
      measure = std::max(measure, std::abs(g[axis] - (*rest_)[axis]));
      (*rest_)[axis] += weight_ * (g[axis] - (*rest_)[axis]);
    }
  }
  if (measure >= rule_.level_g) return measure;
  return std::nullopt;
}

}  // namespace kestrane::tool
