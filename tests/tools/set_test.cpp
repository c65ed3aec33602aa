// SPDX-License-Identifier: MIT
// `set --mask` changes only the masked bits, seen through the library itself.
#include <gtest/gtest.h>

#include "Kestrane_Gsensor.h"
#include "commands.h"

using namespace kestrane::tool;

TEST(ToolSetMask, ReadModifyWrite) {
  ASSERT_EQ(G_Sensor_Write(49, 0xA5), KESTRANE_OK);  // DATA_FORMAT
  RunSet(49, 0x0F, SetOptions{.mask = 0x0C, .verify = true});
  uint8_t value = 0;
  ASSERT_EQ(G_Sensor_Read(49, &value), KESTRANE_OK);
  EXPECT_EQ(value, 0xAD);  // bits 3 and 2 from 0x0F, the rest kept from 0xA5

  RunSet(49, 0x00, SetOptions{});
  ASSERT_EQ(G_Sensor_Read(49, &value), KESTRANE_OK);
  EXPECT_EQ(value, 0x00);
}
