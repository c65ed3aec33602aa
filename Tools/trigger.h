// SPDX-License-Identifier: MIT
// What starts a recorder's event: a shock (the acceleration's magnitude
// reaching a level) or activity (any axis moving from where it has rested
// over the last second), judged sample by sample in g.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace kestrane::tool {

struct TriggerRule {
  enum class Kind { kActivity, kShock } kind = Kind::kShock;
  double level_g = 0;
};

// "activity", "activity:G" or "shock:G"; throws UsageError otherwise.
TriggerRule ParseTrigger(const std::string& text);
// Throws UsageError, naming the range that would do, when a capture at
// +-`range_g` can never reach the rule's level (`text` as it was given).
void CheckReachable(const TriggerRule& rule, int range_g, const std::string& text);
// How the rule reads back: "shock 2 g".
std::string Described(const TriggerRule& rule);

class Trigger {
 public:
  Trigger(const TriggerRule& rule, double rate_hz);
  // The sample's measure in g (magnitude, or the largest move from rest), or
  // nothing when it stays below the level.
  std::optional<double> Judge(const std::array<double, 3>& g);

 private:
  TriggerRule rule_;
  double weight_;  // of each sample in the resting level: one second's worth
  std::optional<std::array<double, 3>> rest_;
};

}  // namespace kestrane::tool
