// SPDX-License-Identifier: MIT
#include "hex_text.h"

#include <cctype>

namespace {
// Turns typed hex text into a number: HexByteDigits vets and trims it, and HexTextValue, which
// refuses nothing, sums the digits by position.
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr int kBitsPerDigit = 4;
constexpr size_t kDigitsIn32Bits = 8;
}  // namespace

int32_t HexTextValue(std::string_view text) {
  const size_t n = text.size();
  uint32_t sum = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t position = n - 1 - k;
    // Keeps the shift at 28 or less; shifting a uint32_t by 32 or more is undefined.
    if (position >= kDigitsIn32Bits) continue;
    const char ch = static_cast<char>(std::toupper(static_cast<unsigned char>(text[k])));
    const size_t digit = kHexDigits.find(ch);
    if (digit == std::string_view::npos) continue;
    sum += static_cast<uint32_t>(digit) << (kBitsPerDigit * position);
  }
  return static_cast<int32_t>(sum);
}

// The result is a view into the caller's characters, so they must outlive it.
std::optional<std::string_view> HexByteDigits(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  // A bare "0x" keeps its prefix and is refused at the x below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty()) return std::nullopt;
  for (const char ch : text) {
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  const size_t significant = text.find_first_not_of('0');
  if (significant == std::string_view::npos) return text.substr(text.size() - 1);  // all zeros
  text.remove_prefix(significant);
  // Leading zeros are gone by now, so "0x00FF" passes as "FF" while "100" is refused.
  if (text.size() > 2) return std::nullopt;  // above FF
  return text;
}
