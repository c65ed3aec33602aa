// SPDX-License-Identifier: MIT
#include "exposition.h"

#include <cmath>
#include <cstdio>

namespace kestrane::fleet {

namespace {

// Backslash, double quote and line feed are the three a label value escapes;
// a HELP text escapes backslash and line feed.
std::string Escaped(std::string_view text, bool quote) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

void Exposition::Family(std::string_view name, Type type, std::string_view help) {
  family_ = name;
  text_ += "# HELP " + family_ + " " + Escaped(help, false) + "\n";
  text_ += "# TYPE " + family_ + (type == Type::kCounter ? " counter\n" : " gauge\n");
}

void Exposition::Sample(const Labels& labels, double value) {
  text_ += family_;
  if (!labels.empty()) {
    text_ += '{';
    for (size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) text_ += ',';
      text_ += std::string(labels[i].first) + "=\"" + Escaped(labels[i].second, true) + '"';
    }
    text_ += '}';
  }
  text_ += ' ' + Number(value) + '\n';
}

}  // namespace kestrane::fleet
