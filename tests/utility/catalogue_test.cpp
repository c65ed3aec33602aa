// SPDX-License-Identifier: MIT
// The register catalogue and its address rules.
#include "catalogue.h"

#include <gtest/gtest.h>

using namespace kestrane::catalogue;

// Pins the register catalogue's two numberings, the selector's and the list's, to each other and
// to the register addresses, then checks the read-only marks and the lookup by name. Address 0
// comes first in both. The list then has one row for the reserved range 1~28, which the selector
// lacks, so from there on selector index n is address n + 28 and list row n is address n + 27.
TEST(Catalogue, SelectorEntriesAndTheirAddresses) {
  const std::vector<std::pair<std::string, int>> expected = {
      {"00 : DEVID", 0},           {"29 : THRESH_TAP", 29}, {"30 : OFSX", 30},
      {"31 : OFSY", 31},           {"32 : OFSZ", 32},       {"33 : DUR", 33},
      {"34 : Latent", 34},         {"35 : Window", 35},     {"36 : THRESH_ACT", 36},
      {"37 : THRESH_INACT", 37},   {"38 : TIME_INACT", 38}, {"39 : ACT_INACT_CTL", 39},
      {"40 : THRESH_FF", 40},      {"41 : TIME_FF", 41},    {"42 : TAP_AXES", 42},
      {"43 : ACT_TAP_STATUS", 43}, {"44 : BW_RATE", 44},    {"45 : POWER_CTL", 45},
      {"46 : INT_ENABLE", 46},     {"47 : INT_MAP", 47},    {"48 : INT_SOURCE", 48},
      {"49 : DATA_FORMAT", 49},    {"50 : DATA_X0", 50},    {"51 : DATA_X1", 51},
      {"52 : DATA_Y0", 52},        {"53 : DATA_Y1", 53},    {"54 : DATA_Z0", 54},
      {"55 : DATA_Z1", 55},        {"56 : FIFO_CTL", 56},   {"57 : FIFO_STATUS", 57},
  };
  // Stops here on a mismatch, since the loop indexes `expected` up to kSelectorEntries.
  ASSERT_EQ(static_cast<int>(expected.size()), kSelectorEntries);
  for (int index = 0; index < kSelectorEntries; ++index) {
    EXPECT_EQ(SelectorText(index), expected[index].first) << index;
    EXPECT_EQ(SelectorIndexToAddress(index), expected[index].second) << index;
  }
  EXPECT_EQ(SelectorText(kInitialSelectorIndex), "45 : POWER_CTL");
  // With nothing selected there is still an address, 27, which lies in the reserved range and so
  // belongs to no entry.
  EXPECT_EQ(SelectorIndexToAddress(kNoSelection), 27);
}

TEST(Catalogue, ListRows) {
  const auto& rows = Rows();
  EXPECT_EQ(NumText(0), "0");
  EXPECT_EQ(NumText(1), "1~28");
  EXPECT_EQ(rows[1].name, "Reserved");
  EXPECT_EQ(rows[1].type, "");
  EXPECT_EQ(rows[1].description, "Reserved; do not access");
  // Rows 0 and 1 do not follow the + 27 rule. From row 2 it holds: row 2 is address 29.
  for (int row = 2; row < kListRows; ++row) {
    EXPECT_EQ(NumText(row), std::to_string(row + 27));
    EXPECT_EQ(ListRowToAddress(row), row + 27);
    EXPECT_EQ(RowForAddress(static_cast<uint8_t>(row + 27)), row);
    // Selector index n and list row n + 1 describe the same register.
    EXPECT_EQ(SelectorIndexToAddress(row - 1), ListRowToAddress(row));
  }
  EXPECT_EQ(rows[23].name, "DATAX0");
  EXPECT_EQ(rows[23].description, "X-Axis Data 0");
  EXPECT_EQ(rows[12].description, "Axis enable control for activity and inactivity detection");
  // 5 lies in the reserved range and 58 just past the last register, 57; neither maps to a row,
  // not even to the Reserved one.
  EXPECT_EQ(RowForAddress(5), std::nullopt);
  EXPECT_EQ(RowForAddress(58), std::nullopt);
}

// The "R" rows are exactly the registers the library refuses to write.
TEST(Catalogue, ReadOnlyRowsMatchTheWriteRule) {
  std::vector<int> read_only;
  for (int row = 0; row < kListRows; ++row) {
    if (Rows()[row].type == "R") read_only.push_back(ListRowToAddress(row));
  }
  EXPECT_EQ(read_only, (std::vector<int>{0, 43, 48, 50, 51, 52, 53, 54, 55, 57}));
}

TEST(Catalogue, NamesInEitherSpellingAndAnyCase) {
  EXPECT_EQ(AddressForName("DATAX0"), 50);
  EXPECT_EQ(AddressForName("data_x0"), 50);
  EXPECT_EQ(AddressForName("power_ctl"), 45);
  EXPECT_EQ(AddressForName("Latent"), 34);
  // A row name that stands for a range gives no address, and neither does the mere beginning of a
  // name.
  EXPECT_EQ(AddressForName("Reserved"), std::nullopt);
  EXPECT_EQ(AddressForName("POWER"), std::nullopt);
}
