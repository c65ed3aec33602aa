// SPDX-License-Identifier: MIT
// The write field's text: HexTextValue and the validator HexByteDigits against
// reference definitions written out here independently.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hex_text.h"

namespace {

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Each character weighs 16 to the power of its position from the right, in
// 32-bit arithmetic; a character that is not a hex digit adds nothing.
uint32_t ReferenceValue(std::string_view text) {
  uint32_t sum = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    const size_t position = text.size() - 1 - k;
    uint32_t weight = 1;
    for (size_t i = 0; i < position && weight != 0; ++i) weight <<= 4;
    const int digit = HexDigit(text[k]);
    if (digit > 0) sum += static_cast<uint32_t>(digit) * weight;
  }
  return sum;
}

// Spaces around, an optional 0x, one or more hex digits, a value up to FF.
bool ReferenceByte(std::string_view text, uint32_t* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty()) return false;
  uint32_t v = 0;
  for (const char ch : text) {
    const int digit = HexDigit(ch);
    if (digit < 0) return false;
    v = v * 16 + static_cast<uint32_t>(digit);
    if (v > 0xFF) return false;
  }
  *value = v;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (static_cast<uint32_t>(HexTextValue(text)) != ReferenceValue(text)) std::abort();

  uint32_t expected = 0;
  const bool accepted = ReferenceByte(text, &expected);
  const auto digits = HexByteDigits(text);
  if (digits.has_value() != accepted) std::abort();
  if (digits && static_cast<uint32_t>(HexTextValue(*digits)) != expected) std::abort();
  return 0;
}
