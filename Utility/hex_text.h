// SPDX-License-Identifier: MIT
// The write field's hexadecimal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Every character weighs its position from the right as a hex digit; a
// character that is not a hex digit counts as a zero digit. "0xFF" gives 255,
// "5 " gives 80. Positions beyond the eighth shift out of the 32-bit sum.
int32_t HexTextValue(std::string_view text);

// Accepts optional surrounding spaces, an optional 0x or 0X, then one or more
// hex digits whose value is 00 to FF. Returns the significant digits ("FF",
// "A", "0"), which HexTextValue reads as the value the user meant.
std::optional<std::string_view> HexByteDigits(std::string_view text);
