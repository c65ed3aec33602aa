// SPDX-License-Identifier: MIT
// Binding, release and re-binding of the port driver.
#include "library_fixture.h"

namespace {

// Every export that needs the driver, with arguments it would refuse if bound.
std::vector<std::pair<const char*, std::function<int()>>> ExportsThatBind() {
  static uint8_t byte = 0;
  static int16_t word = 0;
  return {
      {"Library_Initial", [] { return Library_Initial(); }},
      {"InitAccelerometer", [] { return InitAccelerometer(); }},
      {"G_Sensor_Read(5)", [] { return G_Sensor_Read(5, &byte); }},
      {"G_Sensor_Read(null)", [] { return G_Sensor_Read(45, nullptr); }},
      {"G_Sensor_Write(0)", [] { return G_Sensor_Write(0, 1); }},
      {"G_Sensor_X_Axis", [] { return G_Sensor_X_Axis(&word); }},
      {"G_Sensor_Y_Axis", [] { return G_Sensor_Y_Axis(&word); }},
      {"G_Sensor_Z_Axis", [] { return G_Sensor_Z_Axis(nullptr); }},
  };
}

}  // namespace

TEST_F(LibraryTest, InitialTwiceLoadsOnce) {
  EXPECT_EQ(Library_Initial(), KESTRANE_OK);
  EXPECT_EQ(Library_Initial(), KESTRANE_OK);
  EXPECT_EQ(board().loads, 1);
}

TEST_F(LibraryTest, ReleaseWithoutBindingUnloadsNothing) {
  Library_Release();
  EXPECT_EQ(board().loads, 0);
  EXPECT_EQ(board().live_references, 0);
}

TEST_F(LibraryTest, ExportsBindAgainAfterRelease) {
  Bind();
  Library_Release();
  EXPECT_EQ(board().live_references, 0);
  uint8_t value = 0;
  EXPECT_EQ(G_Sensor_Read(45, &value), KESTRANE_OK);
  EXPECT_EQ(board().loads, 2);
  EXPECT_EQ(board().live_references, 1);
}

TEST_F(LibraryTest, UnusableDriverGivesZeroFromEveryExportWithoutPortAccess) {
  const std::vector<std::pair<const char*, std::function<void(fake::Board&)>>> drivers = {
      {"absent", [](fake::Board& b) { b.load_fails = true; }},
      {"not open", [](fake::Board& b) { b.driver_open = false; }},
  };
  for (const auto& [driver, make] : drivers) {
    for (const auto& [name, call] : ExportsThatBind()) {
      Fresh();
      make(board());
      EXPECT_EQ(call(), KESTRANE_NOT_BOUND) << driver << " " << name;
      EXPECT_TRUE(board().log.empty()) << driver << " " << name;
    }
  }
}

TEST_F(LibraryTest, FailedAttemptsHoldAtMostOneReference) {
  board().driver_open = false;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Library_Initial(), KESTRANE_NOT_BOUND);
  EXPECT_EQ(board().loads, 5);
  EXPECT_EQ(board().live_references, 1);
  Library_Release();
  EXPECT_EQ(board().live_references, 0);

  // A driver that opens later is bound by the next attempt.
  board().driver_open = true;
  EXPECT_EQ(Library_Initial(), KESTRANE_OK);
}

// Unbound, the route says why in the driver's words where it has them, for a
// program whose standard error nobody sees (the register inspector).
TEST_F(LibraryTest, TheRouteSaysWhyTheDriverDidNotBind) {
  const struct {
    const char* what;
    std::function<void(fake::Board&)> make;
    std::string why;
  } cases[] = {
      {"absent", [](fake::Board& b) { b.load_fails = true; }, "could not be loaded"},
      {"closed, saying why",
       [](fake::Board& b) { b.driver_open = false, b.open_failure = "sim: the reason"; },
       "not bound: the port driver did not open: sim: the reason"},
      {"closed, a third party's", [](fake::Board& b) { b.driver_open = false; },
       "not bound: the port driver did not open"},
      {"incomplete", [](fake::Board& b) { b.missing_symbols = {"Inp32"}; }, "lacks an entry point"},
  };
  for (const auto& c : cases) {
    Fresh();
    c.make(board());
    G_Sensor_Route route{};
    EXPECT_EQ(Get_Sensor_Route(&route), KESTRANE_NOT_BOUND) << c.what;
    EXPECT_NE(std::string(route.why).find(c.why), std::string::npos) << c.what << ": " << route.why;
  }
  Fresh();
  G_Sensor_Route route{};
  EXPECT_EQ(Get_Sensor_Route(&route), KESTRANE_OK);
  EXPECT_EQ(std::string(route.why).find("not bound"), std::string::npos) << route.why;
}

TEST_F(LibraryTest, UnresolvableEntryPointFailsTheBinding) {
  for (const char* missing : {"Out32", "Inp32", "IsInpOutDriverOpen", "IsXP64Bit"}) {
    Fresh();
    board().missing_symbols = {missing};
    uint8_t value = 0;
    EXPECT_EQ(Library_Initial(), KESTRANE_NOT_BOUND) << missing;
    EXPECT_EQ(G_Sensor_Read(45, &value), KESTRANE_NOT_BOUND) << missing;
    EXPECT_EQ(board().open_queries, 0) << missing;
    EXPECT_TRUE(board().log.empty()) << missing;
  }
}

TEST_F(LibraryTest, NullOutputIsRefusedBeforeAnyPortAccess) {
  Bind();
  EXPECT_EQ(G_Sensor_Read(45, nullptr), KESTRANE_REFUSED);
  EXPECT_EQ(G_Sensor_X_Axis(nullptr), KESTRANE_REFUSED);
  EXPECT_EQ(G_Sensor_Y_Axis(nullptr), KESTRANE_REFUSED);
  EXPECT_EQ(G_Sensor_Z_Axis(nullptr), KESTRANE_REFUSED);
  EXPECT_TRUE(board().log.empty());
}

TEST_F(LibraryTest, VersionNeedsNoBinding) {
  int32_t first = -7, second = -7;
  EXPECT_EQ(Get_DLL_Version(&first, &second), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(Get_DLL_Version(nullptr, nullptr), 0);
  EXPECT_EQ(board().loads, 0);
}
