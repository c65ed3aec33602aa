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
  HostBlockBackend block(nullptr, std::make_unique<HostController>(bus, clock, HostOptions{}), "a test");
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

namespace {

using namespace kestrane::adxl345;

// The I2C block read as the library runs it, at register level: START with the
// offset in HSTDAT1, then per byte wait for BYTE_DONE, read BLKDAT, set
// LAST_BYTE before letting the second-to-last byte go, acknowledge BYTE_DONE.
class BlockReadTest : public HostTest {
 protected:
  explicit BlockReadTest(HostOptions options = {}) : HostTest(options) {}

  void StartBlockRead(uint8_t offset, int count) {
    host_.Write(kHostStatusOffset, kHostStatusAcknowledgeAll);
    host_.Write(kHostAddressOffset, WriteAddress(kDeviceAddress));
    host_.Write(kHostData1Offset, offset);
    host_.Write(kHostData0Offset, static_cast<uint8_t>(count));
    host_.Write(kHostControlOffset, kStartI2cBlockRead | (count == 1 ? kHostControlLastByte : 0));
  }
  // Waits (moving the clock 10 us a step) for BYTE_DONE or INTR; the byte, and
  // the time it took in microseconds.
  std::optional<uint8_t> NextByte(int index, int count, uint64_t* waited_us = nullptr) {
    uint64_t us = 0;
    while ((Status() & (kHostStatusByteDone | kHostStatusComplete)) == 0) {
      if (us > 10'000) return std::nullopt;
      clock_.AdvanceUs(10);
      us += 10;
    }
    if (waited_us) *waited_us = us;
    const uint8_t byte = host_.Read(kBlockDataOffset);
    if (index == count - 2) host_.Write(kHostControlOffset, kProtocolI2cBlockRead | kHostControlLastByte);
    host_.Write(kHostStatusOffset, kHostStatusByteDone);
    return byte;
  }
  std::vector<uint8_t> ReadBlock(uint8_t offset, int count) {
    StartBlockRead(offset, count);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
      const auto byte = NextByte(i, count);
      if (!byte) break;
      bytes.push_back(*byte);
    }
    return bytes;
  }
  uint8_t Register(uint8_t reg) {
    uint8_t value = 0;
    sensor_.ReadBurst(reg, &value, 1);
    return value;
  }
  int FifoEntries() { return Register(kRegFifoStatus) & kFifoStatusEntriesMask; }
  // Stream mode, measuring at 100 Hz for 100 ms: the entries it holds then.
  int FillFifo() {
    sensor_.Write(kRegFifoCtl, kFifoModeStream);
    sensor_.Write(kRegPowerCtl, kPowerCtlMeasure);
    clock_.AdvanceUs(100'000);
    return FifoEntries();
  }
  void HoldX(double g) { sensor_.SetAcceleration(Acceleration{g, 0, 1}); }
  static int16_t Word(const std::vector<uint8_t>& bytes, int axis) {
    return static_cast<int16_t>(bytes[2 * axis] | (bytes[2 * axis + 1] << 8));
  }
};

class Piix4BlockReadTest : public BlockReadTest {
 protected:
  Piix4BlockReadTest() : BlockReadTest(HostOptions{.i2c_block_read = false}) {}
};

}  // namespace

// Six bytes: 38 bit times to the first, 9 to each next, the last NACKed and
// followed by INTR and an idle controller: 83 bit times, 0.83 ms at 100 kHz.
TEST_F(BlockReadTest, SixBytesOneAtATimeWithTheirBusTime) {
  sensor_.Write(kRegOfsX, 0x11);
  sensor_.Write(kRegOfsY, 0x22);
  StartBlockRead(kRegOfsX, 6);
  EXPECT_TRUE(Status() & kHostStatusBusy);
  uint64_t total_us = 0;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 6; ++i) {
    uint64_t us = 0;
    const auto byte = NextByte(i, 6, &us);
    ASSERT_TRUE(byte) << "byte " << i;
    EXPECT_EQ(us, i == 0 ? 380u : 90u) << "byte " << i;
    total_us += us;
    bytes.push_back(*byte);
    if (i < 5) {
      EXPECT_TRUE(Status() & kHostStatusBusy) << "byte " << i;
    }
  }
  EXPECT_EQ(total_us, 830u);
  EXPECT_EQ(Status() & (kHostStatusBusy | kHostStatusComplete), kHostStatusComplete);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[1], 0x22);
}

// The byte that completes with LAST_BYTE set is the last: the read stops at
// the count the master chose, and nothing more is read from the device.
TEST_F(BlockReadTest, LastByteEndsTheReadAtTheChosenCount) {
  for (const int count : {1, 2, 6, 32}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(ReadBlock(kRegThreshTap, count).size(), static_cast<size_t>(count));
    EXPECT_EQ(Status() & (kHostStatusBusy | kHostStatusComplete | kHostStatusByteDone), kHostStatusComplete);
    clock_.AdvanceUs(1000);
    EXPECT_FALSE(Status() & kHostStatusByteDone);  // no byte after the last
  }
}

// A new sample made between the first and the last byte does not reach this
// read: the six bytes are one sample. The next read has the new one.
TEST_F(BlockReadTest, ASetNeverMixesTwoSamples) {
  sensor_.Write(kRegBwRate, kRate3200Hz);  // a sample every 312.5 us: one falls inside the read
  sensor_.Write(kRegDataFormat, kDataFormatFullRes | kDataFormatRange16g);
  sensor_.SetAcceleration(Acceleration{0, 0, 1});
  sensor_.Write(kRegPowerCtl, kPowerCtlMeasure);
  clock_.AdvanceUs(1000);
  StartBlockRead(kRegDataX0, 6);
  std::vector<uint8_t> bytes;
  bytes.push_back(*NextByte(0, 6));
  sensor_.SetAcceleration(Acceleration{0, 0, -1});  // the part is turned over while the read runs
  for (int i = 1; i < 6; ++i) bytes.push_back(*NextByte(i, 6));
  // The part's offset on each axis, and +1 g on Z (at 3200 Hz the lowest bit reads 0).
  EXPECT_EQ(Word(bytes, 0), 5 & ~1);
  EXPECT_EQ(Word(bytes, 1), -4 & ~1);
  EXPECT_EQ(Word(bytes, 2), (256 + 9) & ~1);
  clock_.AdvanceUs(1000);
  EXPECT_EQ(Word(ReadBlock(kRegDataX0, 6), 2), (-256 + 9) & ~1);
}

// In FIFO mode the read of the six data bytes takes exactly one entry, when it ends.
TEST_F(BlockReadTest, OneReadOfTheDataRegistersPopsOneFifoEntry) {
  const int before = FillFifo();
  ASSERT_GE(before, 10);
  StartBlockRead(kRegDataX0, 6);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(NextByte(i, 6));
  EXPECT_EQ(FifoEntries(), before);  // not before the read ends
  ASSERT_TRUE(NextByte(5, 6));
  EXPECT_EQ(FifoEntries(), before - 1);
}

// KILL in the middle ends the read with FAILED; so does a new START, which
// then runs. Either way the device saw the read end, and no byte comes after.
TEST_F(BlockReadTest, KillOrANewStartEndsAReadHalfWay) {
  const int before = FillFifo();

  StartBlockRead(kRegDataX0, 6);
  ASSERT_TRUE(NextByte(0, 6));
  host_.Write(kHostControlOffset, kHostControlKill);
  EXPECT_EQ(Status() & (kHostStatusBusy | kHostStatusFailed | kHostStatusByteDone), kHostStatusFailed);
  host_.Write(kHostControlOffset, 0);
  clock_.AdvanceUs(1000);
  EXPECT_FALSE(Status() & kHostStatusByteDone);
  EXPECT_EQ(FifoEntries(), before - 1);  // the data read ended: one entry went

  StartBlockRead(kRegOfsX, 6);
  ASSERT_TRUE(NextByte(0, 6));
  Start(ReadAddress(kDeviceAddress), kRegDevId, kStartByteData);
  clock_.AdvanceUs(1000);
  EXPECT_EQ(Status() & (kHostStatusBusy | kHostStatusComplete), kHostStatusComplete);
  EXPECT_EQ(host_.Read(kHostData0Offset), kDeviceId);
}

// Nobody at the address: the device-error bit after the address byte, no byte.
TEST_F(BlockReadTest, AnAbsentDeviceIsADeviceError) {
  host_.Write(kHostAddressOffset, WriteAddress(0x53));
  host_.Write(kHostData1Offset, kRegDataX0);
  host_.Write(kHostControlOffset, kStartI2cBlockRead);
  clock_.AdvanceUs(110);
  EXPECT_EQ(Status() & ~kHostStatusInUse, kHostStatusDeviceError);
}

// On a PIIX4-class controller the code is reserved: refused at once, never
// busy, nothing read from the device.
TEST_F(Piix4BlockReadTest, TheCodeIsRefusedAtOnce) {
  const int before = FillFifo();
  StartBlockRead(kRegDataX0, 6);
  EXPECT_EQ(Status() & ~kHostStatusInUse, kHostStatusDeviceError);
  clock_.AdvanceUs(10'000);
  EXPECT_EQ(Status() & ~kHostStatusInUse, kHostStatusDeviceError);
  EXPECT_EQ(FifoEntries(), before + 1);  // a sample more, none taken
}

// A full FIFO that overruns while its head is being read loses that entry to
// the overrun, not a second one to the read: the next read has the next sample.
TEST_F(BlockReadTest, AnOverrunDuringTheReadTakesNoSecondEntry) {
  sensor_.SetMotion(Motion{Motion::Kind::kCounter});
  sensor_.Write(kRegBwRate, kRate800Hz);  // a sample every 1250 us, one inside a read of 830 us
  sensor_.Write(kRegFifoCtl, kFifoModeStream);
  sensor_.Write(kRegPowerCtl, kPowerCtlMeasure);
  clock_.AdvanceUs(40 * 1250 + 1000);  // full; the next sample comes 250 us into the read
  const auto first = ReadBlock(kRegDataX0, 6);
  EXPECT_TRUE(Register(kRegIntSource) & kIntOverrun);  // the reader is told, though its read ended after
  const auto second = ReadBlock(kRegDataX0, 6);
  EXPECT_EQ(Word(second, 0), Word(first, 0) + 1);
}
