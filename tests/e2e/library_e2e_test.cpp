// SPDX-License-Identifier: MIT
// The real library and the real port driver through the dynamic loader, on the
// simulated backend. The fault tests run once per KESTRANE_SIM_FAULT value, each
// in its own process (the driver reads its settings when it is loaded).
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/prctl.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "Kestrane_Gsensor.h"

namespace {
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

TEST(EndToEnd, ReadsWritesAndRefuses) {
  ASSERT_EQ(Library_Initial(), KESTRANE_OK);
  ASSERT_EQ(InitAccelerometer(), KESTRANE_OK);

  uint8_t value = 0;
  ASSERT_EQ(G_Sensor_Read(0, &value), KESTRANE_OK);
  EXPECT_EQ(value, 0xE5);
  ASSERT_EQ(G_Sensor_Read(45, &value), KESTRANE_OK);
  EXPECT_EQ(value, 0x08);  // measure, from InitAccelerometer

  ASSERT_EQ(G_Sensor_Write(45, 0x0A), KESTRANE_OK);
  ASSERT_EQ(G_Sensor_Read(45, &value), KESTRANE_OK);
  EXPECT_EQ(value, 0x0A);

  EXPECT_EQ(G_Sensor_Write(43, 0x01), KESTRANE_REFUSED);
  value = 0x77;
  EXPECT_EQ(G_Sensor_Read(28, &value), KESTRANE_REFUSED);
  EXPECT_EQ(value, 0x77);
  Library_Release();
}

// Two threads each reading a register of its own: without turns, one thread's
// command byte meets the other's data, and a read returns the wrong register.
TEST(EndToEnd, ThreadsTakeTurns) {
  ASSERT_EQ(G_Sensor_Write(29, 0x5A), KESTRANE_OK);  // THRESH_TAP
  int wrong[2] = {0, 0};
  auto reader = [&wrong](int index, uint8_t reg, uint8_t expected) {
    for (int i = 0; i < 300; ++i) {
      uint8_t value = 0;
      if (G_Sensor_Read(reg, &value) != KESTRANE_OK || value != expected) ++wrong[index];
    }
  };
  std::thread devid(reader, 0, uint8_t{0}, uint8_t{0xE5});
  std::thread thresh(reader, 1, uint8_t{29}, uint8_t{0x5A});
  devid.join();
  thresh.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}

#ifndef _WIN32
// The library sleeps finely during its calls whatever the caller's timer
// slack, and a caller finds its own slack as it left it.
TEST(EndToEnd, LeavesTheCallersTimerSlackAsItFoundIt) {
  constexpr int kCallersSlackNs = 77'000;
  int slack_after = 0;
  std::thread caller([&] {
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(kCallersSlackNs));
    uint8_t value = 0;
    int16_t x = 0, y = 0, z = 0;
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(G_Sensor_Read(0, &value), KESTRANE_OK);
      ASSERT_EQ(G_Sensor_XYZ_Axes(&x, &y, &z), KESTRANE_OK);
    }
    slack_after = prctl(PR_GET_TIMERSLACK);
  });
  caller.join();
  EXPECT_EQ(slack_after, kCallersSlackNs);
}
#endif

TEST(EndToEnd, RestingSensorLiesFlat) {
  ASSERT_EQ(InitAccelerometer(), KESTRANE_OK);
  int16_t x = 0, y = 0, z = 0;
  ASSERT_EQ(G_Sensor_X_Axis(&x), KESTRANE_OK);
  ASSERT_EQ(G_Sensor_Y_Axis(&y), KESTRANE_OK);
  ASSERT_EQ(G_Sensor_Z_Axis(&z), KESTRANE_OK);
  EXPECT_NEAR(x, 0, 12);  // the part's 0 g offset and the rocking
  EXPECT_NEAR(y, 0, 12);
  EXPECT_NEAR(z, 256, 12);
}

TEST(EndToEnd, ReleaseThenEveryExportBindsAgain) {
  ASSERT_EQ(Library_Initial(), KESTRANE_OK);
  Library_Release();
  uint8_t value = 0;
  EXPECT_EQ(G_Sensor_Read(0, &value), KESTRANE_OK);
  EXPECT_EQ(value, 0xE5);
  Library_Release();
}

// What Get_Host_Features says, and the coherent read that follows from it.
TEST(HostKind, FeaturesAndTheCoherentRead) {
  const std::string sim = Env("KESTRANE_SIM_HOST"), forced = Env("KESTRANE_SMBUS_HOST");
  const bool block_read = forced.empty() ? sim != "piix4" : forced == "ich";
  ASSERT_EQ(InitAccelerometer(), KESTRANE_OK);
  uint32_t features = 0xFFFF;
  ASSERT_EQ(Get_Host_Features(&features), KESTRANE_OK);
  EXPECT_EQ(features, block_read ? uint32_t{KESTRANE_HOST_I2C_BLOCK_READ} : 0u);
  EXPECT_EQ(Get_Host_Features(nullptr), KESTRANE_REFUSED);

  int16_t x = 0x7777, y = 0x7777, z = 0x7777;
  EXPECT_EQ(G_Sensor_XYZ_Axes(nullptr, &y, &z), KESTRANE_REFUSED);
  EXPECT_EQ(G_Sensor_XYZ_Axes(&x, &y, nullptr), KESTRANE_REFUSED);
  EXPECT_EQ(x, 0x7777);
  if (sim == "piix4" && block_read) {
    // The reserved code: refused by the controller, outputs untouched.
    EXPECT_EQ(G_Sensor_XYZ_Axes(&x, &y, &z), KESTRANE_BUS_ERROR);
    EXPECT_EQ(x, 0x7777);
    return;
  }
  ASSERT_EQ(G_Sensor_XYZ_Axes(&x, &y, &z), KESTRANE_OK);
  EXPECT_NEAR(x, 0, 12);
  EXPECT_NEAR(y, 0, 12);
  EXPECT_NEAR(z, 256, 12);
  Library_Release();
}

TEST(SimulatedFault, GivesItsResultCode) {
  const std::map<std::string, int> expected = {
      {"stuck-busy", KESTRANE_BUSY},     {"never-done", KESTRANE_TIMEOUT},      {"no-complete", KESTRANE_OK},
      {"no-device", KESTRANE_BUS_ERROR}, {"driver-closed", KESTRANE_NOT_BOUND},
  };
  const std::string fault = Env("KESTRANE_SIM_FAULT");
  ASSERT_TRUE(expected.count(fault)) << "run with KESTRANE_SIM_FAULT set, not '" << fault << "'";
  EXPECT_EQ(InitAccelerometer(), expected.at(fault));
  if (fault == "never-done") return;  // one 5 s time-out is enough
  uint8_t value = 0x77;
  const int read = G_Sensor_Read(0, &value);
  EXPECT_EQ(read, expected.at(fault));
  EXPECT_EQ(value, read == KESTRANE_OK ? 0xE5 : 0x77);
  int16_t x = 0x7777, y = 0x7777, z = 0x7777;
  EXPECT_EQ(G_Sensor_XYZ_Axes(&x, &y, &z), expected.at(fault));
  if (expected.at(fault) != KESTRANE_OK) {
    EXPECT_TRUE(x == 0x7777 && y == 0x7777 && z == 0x7777);
  }
}

// A driver that cannot open says why once, not on every call that retries it.
TEST(SimulatedFault, ClosedDriverSaysWhyOnce) {
  if (Env("KESTRANE_SIM_FAULT") != "driver-closed") GTEST_SKIP() << "for KESTRANE_SIM_FAULT=driver-closed";
  Library_Release();
  std::fflush(stderr);
  char path[] = "kestrane-stderr-XXXXXX";
  const int capture = mkstemp(path);
  const int saved = dup(2);
  dup2(capture, 2);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(Library_Initial(), KESTRANE_NOT_BOUND);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(capture);
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  std::remove(path);
  EXPECT_EQ(lines, 1);
  Library_Release();
}
