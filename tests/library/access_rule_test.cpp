// SPDX-License-Identifier: MIT
// The register access rule over every address, and outputs left alone on failure.
#include <set>

#include "library_fixture.h"

namespace {

const std::set<int> kReadRefused = [] {
  std::set<int> s;
  for (int r = 1; r <= 28; ++r) s.insert(r);
  return s;
}();

const std::set<int> kWriteRefused = [] {
  std::set<int> s;
  for (int r = 0; r <= 28; ++r) s.insert(r);
  for (int r : {43, 48, 50, 51, 52, 53, 54, 55, 57}) s.insert(r);
  return s;
}();

}  // namespace

TEST_F(LibraryTest, AccessRuleForEveryAddress) {
  Bind();
  for (int reg = 0; reg <= 255; ++reg) {
    board().log.clear();
    uint8_t value = 0xAA;
    const int read = G_Sensor_Read(static_cast<uint8_t>(reg), &value);
    EXPECT_EQ(read, kReadRefused.count(reg) ? KESTRANE_REFUSED : KESTRANE_OK) << "read " << reg;
    EXPECT_EQ(board().log.empty(), read == KESTRANE_REFUSED) << "read " << reg;

    board().log.clear();
    const int write = G_Sensor_Write(static_cast<uint8_t>(reg), 0x5A);
    EXPECT_EQ(write, kWriteRefused.count(reg) ? KESTRANE_REFUSED : KESTRANE_OK) << "write " << reg;
    EXPECT_EQ(board().log.empty(), write == KESTRANE_REFUSED) << "write " << reg;
  }
}

TEST_F(LibraryTest, OutputsUntouchedOnEveryFailure) {
  using namespace kestrane::piix4;
  const std::vector<std::pair<int, std::function<void(fake::Board&)>>> failures = {
      {KESTRANE_NOT_BOUND, [](fake::Board& b) { b.load_fails = true; }},
      {KESTRANE_BUSY,
       [](fake::Board& b) { b.status = [](const fake::Board&) -> uint16_t { return kHostStatusBusy; }; }},
      {KESTRANE_TIMEOUT,
       [](fake::Board& b) {
         b.status = [](const fake::Board& x) -> uint16_t { return x.started_at ? kHostStatusBusy : 0; };
       }},
      {KESTRANE_BUS_ERROR,
       [](fake::Board& b) {
         b.status = [](const fake::Board& x) -> uint16_t {
           return x.started_at ? kHostStatusDeviceError : 0;
         };
       }},
  };
  for (const auto& [code, make] : failures) {
    Fresh();
    make(board());
    board().data0 = board().data1 = 0x11;
    uint8_t byte = 0xAA;
    int16_t word = 0x2BCD;
    EXPECT_EQ(G_Sensor_Read(45, &byte), code);
    EXPECT_EQ(G_Sensor_Z_Axis(&word), code);
    EXPECT_EQ(byte, 0xAA) << code;
    EXPECT_EQ(word, 0x2BCD) << code;
  }
  uint8_t byte = 0xAA;
  EXPECT_EQ(G_Sensor_Read(28, &byte), KESTRANE_REFUSED);
  EXPECT_EQ(byte, 0xAA);
}
