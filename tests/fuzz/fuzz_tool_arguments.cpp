// SPDX-License-Identifier: MIT
// The tool's register, value and count arguments against reference rules
// written out here: names from the catalogue, decimal, 0x hex, bounds.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "arguments.h"
#include "catalogue.h"
#include "failure.h"

namespace {

using namespace kestrane::tool;

// The value of a decimal or 0x hex number, saturating far above any range;
// empty when the text is not such a number.
std::optional<uint64_t> ReferenceNumber(const std::string& text, bool hex_allowed) {
  const bool hex = hex_allowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char ch : digits) {
    const auto c = static_cast<unsigned char>(ch);
    if (hex ? !std::isxdigit(c) : !std::isdigit(c)) return std::nullopt;
    const uint64_t digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
    value = value > (1ull << 40) ? value : value * (hex ? 16 : 10) + digit;
  }
  return value;
}

bool Negative(const std::string& text) {
  return text.size() > 1 && text[0] == '-' && ReferenceNumber(text.substr(1), false).has_value();
}

std::optional<uint8_t> ReferenceName(const std::string& text) {
  const auto& rows = kestrane::catalogue::Rows();
  for (int row = 0; row < kestrane::catalogue::kListRows; ++row) {
    if (row == kestrane::catalogue::kReservedRow) continue;
    for (const auto name : {rows[row].name, rows[row].selector_name}) {
      std::string upper_name(name), upper_text(text);
      for (auto& ch : upper_name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (auto& ch : upper_text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper_name == upper_text) return kestrane::catalogue::ListRowToAddress(row);
    }
  }
  return std::nullopt;
}

template <typename Parse>
std::optional<uint64_t> Outcome(Parse parse) {
  try {
    return parse();
  } catch (const UsageError& error) {
    // Whatever was typed, the message is one line of printable text.
    for (const char ch : std::string(error.what())) {
      if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F) std::abort();
    }
    if (std::string(error.what()).size() > 400) std::abort();
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto number = ReferenceNumber(text, true);

  // A value: a number from 0 to 255, and nothing else.
  const auto byte = Outcome([&] { return ParseByte(text, "value"); });
  const std::optional<uint64_t> expected_byte = number && *number <= 255 ? number : std::nullopt;
  if (byte != expected_byte) std::abort();

  // A register: the same numbers, or a name in either spelling and any case.
  const auto reg = Outcome([&] { return ParseRegister(text); });
  std::optional<uint64_t> expected_reg = expected_byte;
  if (!number && !Negative(text)) {
    if (const auto address = ReferenceName(text)) expected_reg = *address;
  }
  if (reg != expected_reg) std::abort();

  // A count: plain decimal only, within its bound.
  const auto count = Outcome([&] { return ParseCount(text, "--count", 1000); });
  const auto decimal = ReferenceNumber(text, false);
  const std::optional<uint64_t> expected_count = decimal && *decimal <= 1000 ? decimal : std::nullopt;
  if (count != expected_count) std::abort();
  return 0;
}
