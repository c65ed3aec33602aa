// SPDX-License-Identifier: MIT
// Decoded register fields in physical units, from the register map's scales.
#include "decode.h"

#include <gtest/gtest.h>

#include "adxl345.h"

using namespace kestrane::adxl345;
using kestrane::tool::DecodeRegister;

// An offset count is 1/64 g: 0x40 is exactly 1 g, the step calibrate computes with.
TEST(Decode, OffsetsInSixtyFourthsOfAg) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x40, "+1000.0 mg"}, {0xC0, "-1000.0 mg"}, {0x01, "+15.6 mg"}, {0x7F, "+1984.4 mg"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(DecodeRegister(kRegOfsZ, value), text) << int(value);
}
