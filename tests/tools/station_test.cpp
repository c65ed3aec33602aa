// SPDX-License-Identifier: MIT
// The station jobs in-process, on a bus that drops the writes a test names:
// what they put back when a write fails, or when they are stopped halfway.
// The library's G_Sensor_Write is stood in for by the one below, which hands
// every other write on to the real one.
#include "station.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "arguments.h"
#include "failure.h"
#include "system.h"

using namespace kestrane::tool;
using namespace kestrane::adxl345;

namespace {

// Writes of these values to these registers fail with a bus error, once each.
std::map<std::pair<uint8_t, uint8_t>, int> g_dropped;
// Called after every write that went through.
std::function<void(uint8_t reg)> g_after_write;

uint8_t Read(uint8_t reg) {
  uint8_t value = 0;
  EXPECT_EQ(G_Sensor_Read(reg, &value), KESTRANE_OK);
  return value;
}

void Write(uint8_t reg, uint8_t value) { ASSERT_EQ(G_Sensor_Write(reg, value), KESTRANE_OK); }

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Write(kRegPowerCtl, 0);
    Write(kRegBwRate, kRate800Hz);
    Write(kRegDataFormat, 0x01);
    Write(kRegFifoCtl, 0x00);
    for (const uint8_t reg : {kRegOfsX, kRegOfsY, kRegOfsZ}) Write(reg, 0);
  }
  void TearDown() override {
    g_dropped.clear();
    g_after_write = nullptr;
  }
  std::ostringstream out_;
  std::atomic<bool> stop_{false};
};

}  // namespace

extern "C" int G_Sensor_Write(uint8_t reg, uint8_t value) {
  using Write = int (*)(uint8_t, uint8_t);
  static const auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "G_Sensor_Write"));
  const auto dropped = g_dropped.find({reg, value});
  if (dropped != g_dropped.end() && dropped->second > 0) {
    --dropped->second;
    return KESTRANE_BUS_ERROR;
  }
  const int result = real(reg, value);
  if (g_after_write) g_after_write(reg);
  return result;
}

// Two writes of the put-back fail: every other register is still put back,
// and the error names both that are not, with the values they should have.
TEST_F(StationTest, PutBackTriesEveryRegisterAndNamesEachThatFailed) {
  Write(kRegFifoCtl, 0x9F);
  g_dropped = {{{kRegDataFormat, 0x01}, 1}, {{kRegFifoCtl, 0x9F}, 1}};  // values only the put-back writes
  try {
    SelfTestOptions options;
    options.samples = 8;
    RunSelfTest(out_, Format::kText, options, stop_);
    FAIL() << "a put-back that failed was not reported";
  } catch (const DeviceError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("could not put back register 49 (DATA_FORMAT)"), std::string::npos) << message;
    EXPECT_NE(message.find("(it should hold 0x01)"), std::string::npos) << message;
    EXPECT_NE(message.find("could not put back register 56 (FIFO_CTL)"), std::string::npos) << message;
    EXPECT_NE(message.find("(it should hold 0x9F)"), std::string::npos) << message;
  }
  EXPECT_EQ(Read(kRegBwRate), kRate800Hz);
  EXPECT_EQ(Read(kRegPowerCtl), 0x00);  // measurement off again, after the failures
}

// Stopped while checking the new offsets: the old ones go back with the rest.
TEST_F(StationTest, CalibrationStoppedAfterWritingTheOffsetsPutsTheOldOnesBack) {
  Write(kRegOfsZ, 0x05);
  g_after_write = [this](uint8_t reg) {
    if (reg == kRegOfsZ && Read(kRegOfsZ) != 0x05) stop_ = true;
  };
  CalibrateOptions options;
  options.samples = 8;
  EXPECT_THROW(RunCalibrate(out_, Format::kText, options, stop_), DeviceError);
  EXPECT_EQ(Read(kRegOfsX), 0x00);
  EXPECT_EQ(Read(kRegOfsY), 0x00);
  EXPECT_EQ(Read(kRegOfsZ), 0x05);
  EXPECT_EQ(Read(kRegDataFormat), 0x01);
}

TEST(StationArguments, SupplyThatIsNotANumberIsRefused) {
  for (const char* text : {"nan", "-nan", "NaN", "inf", "1.9", "3.7", "", "2.5V"}) {
    EXPECT_THROW(ParseSupply(text), UsageError) << text;
  }
  EXPECT_DOUBLE_EQ(ParseSupply("3.3"), 3.3);
}

// On real hardware the claim is an advisory lock on the way to the sensor:
// here a stand-in file for an i2c-dev node.
TEST(RealSensorClaim, OneProgramAtATimePerNode) {
  char path[] = "/tmp/kestrane-claim-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string backend = std::string("i2c-dev:") + path;
  bool taken = false;
  auto first = sys::ClaimRealSensor(backend, &taken);
  EXPECT_TRUE(taken && first);
  EXPECT_FALSE(sys::ClaimRealSensor(backend, &taken));
  EXPECT_FALSE(taken);
  first.reset();
  EXPECT_TRUE(sys::ClaimRealSensor(backend, &taken));
  EXPECT_TRUE(taken);
  std::remove(path);
}
