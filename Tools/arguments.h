// SPDX-License-Identifier: MIT
// Arguments as users type them. Anything else is a usage error whose message
// says what is wrong and shows the argument quoted, shortened and escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::tool {

// Decimal, 0x hex, or a register name in either spelling and any case.
uint8_t ParseRegister(const std::string& text);
// 0x hex or decimal, 0 to 255.
uint8_t ParseByte(const std::string& text, const char* what);
// A plain non-negative decimal number up to `max`: no sign, no spaces, no hex.
uint64_t ParseCount(const std::string& text, const char* what, uint64_t max);
// Seconds: a finite decimal number, more than 0 (or 0 itself where `zero_ok`).
double ParseDuration(const std::string& text, const char* what, bool zero_ok);
// Bytes: a plain decimal number, more than 0, optionally followed by K, M or
// G (1024, 1024^2, 1024^3).
uint64_t ParseSize(const std::string& text, const char* what);

// `text` with control and non-ASCII bytes escaped (\n, \x1b) and anything
// beyond `limit` bytes cut, so whatever it echoes stays one line.
std::string Escaped(std::string_view text, size_t limit);
// 'text', escaped and cut at 40 bytes: an argument echoed in a message.
std::string Quoted(std::string_view text);

}  // namespace kestrane::tool
