// SPDX-License-Identifier: MIT
#include "arguments.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "catalogue.h"
#include "failure.h"

namespace kestrane::tool {

namespace {

constexpr size_t kQuotedLength = 40;

bool AllOf(std::string_view text, int (*is)(int)) {
  for (const char ch : text) {
    if (!is(static_cast<unsigned char>(ch))) return false;
  }
  return !text.empty();
}

// A number as typed: decimal with an optional minus sign, or 0x hex.
// Negative values and those beyond 64 bits are numbers, but in no range.
struct Number {
  bool in_64_bits;
  uint64_t value;
};

std::optional<Number> ParseNumber(std::string_view text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const bool negative = !hex && !text.empty() && text[0] == '-';
  const std::string_view digits = text.substr(hex ? 2 : negative ? 1 : 0);
  if (!AllOf(digits, hex ? isxdigit : isdigit)) return std::nullopt;
  if (negative) return Number{false, 0};
  const uint64_t base = hex ? 16 : 10;
  uint64_t value = 0;
  for (const char ch : digits) {
    const auto c = static_cast<unsigned char>(ch);
    const auto digit = static_cast<uint64_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / base) return Number{false, 0};
    value = value * base + digit;
  }
  return Number{true, value};
}

bool InRange(const Number& number, uint64_t max) { return number.in_64_bits && number.value <= max; }

}  // namespace

std::string Escaped(std::string_view text, size_t limit) {
  std::string escaped;
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch == '\n') {
      escaped += "\\n";
    } else if (ch < 0x20 || ch >= 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", ch);
      escaped += code;
    } else {
      escaped += static_cast<char>(ch);
    }
  }
  if (text.size() > limit) escaped += "... (" + std::to_string(text.size()) + " bytes)";
  return escaped;
}

std::string Quoted(std::string_view text) { return "'" + Escaped(text, kQuotedLength) + "'"; }

uint8_t ParseRegister(const std::string& text) {
  if (const auto number = ParseNumber(text)) {
    if (!InRange(*number, 255)) throw UsageError("register out of range (0 to 255): " + Quoted(text));
    return static_cast<uint8_t>(number->value);
  }
  if (const auto address = catalogue::AddressForName(text)) return *address;
  throw UsageError("unknown register: " + Quoted(text));
}

uint8_t ParseByte(const std::string& text, const char* what) {
  const auto number = ParseNumber(text);
  if (!number) throw UsageError(std::string(what) + " is not a number (0x hex or decimal): " + Quoted(text));
  if (!InRange(*number, 255))
    throw UsageError(std::string(what) + " out of range (0 to 255): " + Quoted(text));
  return static_cast<uint8_t>(number->value);
}

uint64_t ParseCount(const std::string& text, const char* what, uint64_t max) {
  if (!AllOf(text, isdigit)) {
    throw UsageError(std::string(what) + " takes a plain decimal number (0 to " + std::to_string(max) +
                     "): " + Quoted(text));
  }
  const auto number = ParseNumber(text);
  if (!InRange(*number, max)) {
    throw UsageError(std::string(what) + " out of range (0 to " + std::to_string(max) + "): " + Quoted(text));
  }
  return number->value;
}

double ParseDuration(const std::string& text, const char* what, bool zero_ok) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
      seconds < 0 || (seconds == 0 && !zero_ok)) {
    throw UsageError(std::string(what) + " " + Quoted(text) + ": a time in seconds, " +
                     (zero_ok ? "0 or more" : "more than 0"));
  }
  return seconds;
}

uint64_t ParseSize(const std::string& text, const char* what) {
  constexpr std::string_view kUnits = "KMG";
  const size_t unit = text.empty() ? std::string_view::npos : kUnits.find(text.back());
  const std::string digits = unit == std::string_view::npos ? text : text.substr(0, text.size() - 1);
  const int shift = unit == std::string_view::npos ? 0 : 10 * static_cast<int>(unit + 1);
  const auto number = AllOf(digits, isdigit) ? ParseNumber(digits) : std::nullopt;
  if (!number || !InRange(*number, std::numeric_limits<uint64_t>::max() >> 30) || number->value == 0) {
    throw UsageError(std::string(what) + " " + Quoted(text) +
                     ": a size in bytes, more than 0, optionally with K, M or G (as in 100M)");
  }
  return number->value << shift;
}

}  // namespace kestrane::tool
