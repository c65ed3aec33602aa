// SPDX-License-Identifier: MIT
// Prometheus's text exposition format (version 0.0.4), written by hand: a
// family's HELP and TYPE once, then its samples, label values escaped.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::fleet {

inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

using Labels = std::vector<std::pair<std::string_view, std::string>>;

class Exposition {
 public:
  enum class Type { kGauge, kCounter };
  // Starts a family; its samples follow. `name` must follow Prometheus's rules.
  void Family(std::string_view name, Type type, std::string_view help);
  // One sample of the family last started.
  void Sample(const Labels& labels, double value);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::string family_;
};

}  // namespace kestrane::fleet
