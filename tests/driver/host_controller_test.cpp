// SPDX-License-Identifier: MIT
// The simulated host controller at register level, with a hand-moved clock.
#include "host_controller.h"

#include <gtest/gtest.h>

#include "adxl345.h"
#include "adxl345_model.h"
#include "fake_clock.h"
#include "host_block.h"
#include "piix4_smbus.h"

using namespace kestrane::driver;
using namespace kestrane::piix4;

namespace {

class HostTest : public ::testing::Test {
 protected:
  explicit HostTest(HostOptions options = {}, bool sensor_present = true)
      : sensor_(clock_), bus_(sensor_, sensor_present), host_(bus_, clock_, options) {}

  uint8_t Status() { return host_.Read(kHostStatusOffset); }

  void Start(uint8_t address, uint8_t command, uint8_t control, uint8_t data0 = 0) {
    host_.Write(kHostAddressOffset, address);
    host_.Write(kHostCommandOffset, command);
    host_.Write(kHostData0Offset, data0);
    host_.Write(kHostControlOffset, control);
  }

  FakeClock clock_;
  Adxl345Model sensor_;
  SimulatedBus bus_;
  HostController host_;
};

class InstantHostTest : public HostTest {
 protected:
  InstantHostTest() : HostTest(HostOptions{.bit_time_ns = 0}) {}
};

}  // namespace

TEST_F(HostTest, BusyForTheTransactionsBitTime) {
  struct Case {
    const char* name;
    uint8_t address;
    uint8_t control;
    uint64_t us;
  };
  const Case cases[] = {
      {"byte-data write", WriteAddress(0x1D), kStartByteData, 290},
      {"byte-data read", ReadAddress(0x1D), kStartByteData, 390},
      {"word-data read", ReadAddress(0x1D), kStartWordData, 480},
      {"address not acknowledged", ReadAddress(0x53), kStartByteData, 110},
  };
  for (const auto& c : cases) {
    host_.Write(kHostStatusOffset, kHostStatusAcknowledgeAll);
    Start(c.address, 0x2C, c.control);
    clock_.AdvanceUs(c.us - 1);
    EXPECT_EQ(Status() & (kHostStatusBusy | kHostStatusComplete | kHostStatusDeviceError), kHostStatusBusy)
        << c.name;
    clock_.AdvanceUs(1);
    EXPECT_FALSE(Status() & kHostStatusBusy) << c.name;
  }
}

TEST_F(InstantHostTest, CompletionOnlyOnSuccessDeviceErrorAloneOtherwise) {
  Start(ReadAddress(0x1D), 0x00, kStartByteData);
  EXPECT_EQ(Status() & ~kHostStatusInUse, kHostStatusComplete);
  EXPECT_EQ(host_.Read(kHostData0Offset), kestrane::adxl345::kDeviceId);

  host_.Write(kHostStatusOffset, kHostStatusComplete);
  host_.Write(kHostData0Offset, 0x5A);
  Start(ReadAddress(0x53), 0x00, kStartByteData, 0x5A);
  EXPECT_EQ(Status() & ~kHostStatusInUse, kHostStatusDeviceError);
  EXPECT_EQ(host_.Read(kHostData0Offset), 0x5A);  // nothing received
}

TEST_F(InstantHostTest, DeviceErrorBlocksTheHostUntilAcknowledged) {
  Start(WriteAddress(0x53), 0x2D, kStartByteData, 0x08);
  ASSERT_TRUE(Status() & kHostStatusDeviceError);
  Start(WriteAddress(0x1D), 0x2D, kStartByteData, 0x08);
  EXPECT_FALSE(Status() & kHostStatusComplete);  // refused

  host_.Write(kHostStatusOffset, kHostStatusDeviceError);
  Start(WriteAddress(0x1D), 0x2D, kStartByteData, 0x08);
  EXPECT_EQ(Status() & ~kHostStatusInUse, kHostStatusComplete);
}

TEST_F(HostTest, StatusIsWriteOneToClearAndBusyCannotBeCleared) {
  Start(WriteAddress(0x1D), 0x2D, kStartByteData, 0x08);
  host_.Write(kHostStatusOffset, kHostStatusAcknowledgeAll);
  EXPECT_TRUE(Status() & kHostStatusBusy);
  clock_.AdvanceUs(290);
  EXPECT_TRUE(Status() & kHostStatusComplete);
  host_.Write(kHostStatusOffset, 0x00);  // writing 0 changes nothing
  EXPECT_TRUE(Status() & kHostStatusComplete);
  host_.Write(kHostStatusOffset, kHostStatusComplete);
  EXPECT_FALSE(Status() & kHostStatusComplete);
}

TEST_F(HostTest, KillEndsARunningTransactionWithFailed) {
  Start(ReadAddress(0x1D), 0x32, kStartWordData);
  host_.Write(kHostControlOffset, kHostControlKill);
  EXPECT_EQ(Status() & ~kHostStatusInUse, kHostStatusFailed);
  host_.Write(kHostControlOffset, 0);
  host_.Write(kHostStatusOffset, kHostStatusFailed);
  clock_.AdvanceUs(1000);
  EXPECT_EQ(Status() & ~kHostStatusInUse, 0);  // the abandoned transaction never completes
}

TEST_F(InstantHostTest, WordDataByteOrderIsLowByteFirst) {
  Start(WriteAddress(0x1D), 0x1E, kStartByteData, 0x12);  // OFSX
  host_.Write(kHostStatusOffset, kHostStatusAcknowledgeAll);
  Start(WriteAddress(0x1D), 0x1F, kStartByteData, 0x34);  // OFSY
  host_.Write(kHostStatusOffset, kHostStatusAcknowledgeAll);
  Start(ReadAddress(0x1D), 0x1E, kStartWordData);
  EXPECT_EQ(host_.Read(kHostData0Offset), 0x12);
  EXPECT_EQ(host_.Read(kHostData1Offset), 0x34);

  // A word write sends data 0 first, to the lower register.
  host_.Write(kHostStatusOffset, kHostStatusAcknowledgeAll);
  host_.Write(kHostData1Offset, 0x78);
  Start(WriteAddress(0x1D), 0x1E, kStartWordData, 0x56);
  uint8_t bytes[2];
  sensor_.ReadBurst(0x1E, bytes, 2);
  EXPECT_EQ(bytes[0], 0x56);
  EXPECT_EQ(bytes[1], 0x78);
}

TEST_F(InstantHostTest, UnsupportedProtocolIsRefusedAtOnce) {
  Start(ReadAddress(0x1D), 0x00, kHostControlStart | kProtocolQuick);
  EXPECT_EQ(Status() & ~kHostStatusInUse, kHostStatusDeviceError);
}

TEST_F(InstantHostTest, StartReadsBackZeroAndInUseIsASemaphore) {
  Start(ReadAddress(0x1D), 0x00, kStartByteData);
  EXPECT_EQ(host_.Read(kHostControlOffset), kProtocolByteData);
  host_.Write(kHostStatusOffset, kHostStatusInUse);
  EXPECT_FALSE(Status() & kHostStatusInUse);
  EXPECT_TRUE(Status() & kHostStatusInUse);
}

TEST(HostBlock, PortsOutsideTheBlockReadFF) {
  FakeClock clock;
  Adxl345Model sensor(clock);
  SimulatedBus bus(sensor, true);
  HostBlockBackend block(nullptr, std::make_unique<HostController>(bus, clock, HostOptions{}));
  EXPECT_EQ(block.In(0xDFFF), 0xFF);
  EXPECT_EQ(block.In(0xE008), 0xFF);
  EXPECT_EQ(block.In(0x0080), 0xFF);
  block.Out(0xE010, 0x12);  // ignored
  block.Out(0xE003, 0x2D);
  EXPECT_EQ(block.In(0xE003), 0x2D);
}

TEST(HostFaults, EachFaultShowsItsSymptom) {
  FakeClock clock;
  Adxl345Model sensor(clock);
  SimulatedBus bus(sensor, true);
  auto run = [&](HostOptions options) {
    HostController host(bus, clock, options);
    host.Write(kHostAddressOffset, ReadAddress(0x1D));
    host.Write(kHostCommandOffset, 0x00);
    host.Write(kHostControlOffset, kStartByteData);
    clock.AdvanceUs(1'000'000);
    return static_cast<uint8_t>(host.Read(kHostStatusOffset) & ~kHostStatusInUse);
  };
  EXPECT_EQ(run({.stuck_busy = true}), kHostStatusBusy);
  EXPECT_EQ(run({.never_done = true}), kHostStatusBusy);
  EXPECT_EQ(run({.no_complete = true}), 0);
  EXPECT_EQ(run({}), kHostStatusComplete);

  SimulatedBus empty_bus(sensor, false);
  HostController host(empty_bus, clock, {});
  host.Write(kHostAddressOffset, ReadAddress(0x1D));
  host.Write(kHostControlOffset, kStartByteData);
  clock.AdvanceUs(1000);
  EXPECT_EQ(host.Read(kHostStatusOffset) & ~kHostStatusInUse, kHostStatusDeviceError);
}
