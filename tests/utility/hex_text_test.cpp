// SPDX-License-Identifier: MIT
// The write field's text: the classic positional reading, and the check that
// keeps a mistyped value from reaching the hardware.
#include "hex_text.h"

#include <gtest/gtest.h>

// A character that is no hex digit counts as 0 but still holds its place: "5 " is 5 * 16 + 0 = 80,
// and the x in "0xFF" adds nothing.
TEST(HexTextValue, PositionalReading) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"FF", 255},
      {"ff", 255},
      {"0xFF", 255},
      {"0A", 10},
      {"", 0},
      {"zz", 0},
      {"x1", 1},
      {"5 ", 80},
      {"1FF", 511},
      {"0000000", 0},
      {"7FFFFFFF", 0x7FFFFFFF},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(HexTextValue(text), value) << '"' << text << '"';
}

// Spaces around the value and a 0x prefix are dropped before the digits are judged, so "5 " is 5
// here, not 80.
TEST(HexByteDigits, AcceptsOnlyAByteInEitherForm) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"FF", 0xFF},           {"ff", 0xFF},         {"0xFF", 0xFF},
      {"0XfF", 0xFF},         {"0A", 0x0A},         {"A", 0x0A},
      {" 0x1f ", 0x1F},       {"5 ", 0x05},         {"0", 0x00},
      {"00", 0x00},           {"0x000000FF", 0xFF}, {"", std::nullopt},
      {"   ", std::nullopt},  {"zz", std::nullopt}, {"1FF", std::nullopt},
      {"0x", std::nullopt},   {"x1", std::nullopt}, {"0x 1", std::nullopt},
      {"F F", std::nullopt},  {"-1", std::nullopt}, {"0x100", std::nullopt},
      {"\tFF", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto digits = HexByteDigits(text);
    // ASSERT leaves the test on a mismatch, so an empty expected is never dereferenced below.
    ASSERT_EQ(digits.has_value(), expected.has_value()) << '"' << text << '"';
    if (digits) {
      // HexByteDigits returns text, so the pair is tested together, as a number.
      EXPECT_EQ(HexTextValue(*digits), *expected) << text;
    }
  }
}
