// SPDX-License-Identifier: MIT
// The SMBus sequences at port level, against a scripted status register.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "library_fixture.h"

using namespace kestrane::piix4;
using fake::R;
using fake::W;

namespace {
constexpr uint32_t kNever = std::numeric_limits<uint32_t>::max();

// Busy until `idle_at` (absolute tick); after START, busy for `run_ms`, then `end_status`.
std::function<uint16_t(const fake::Board&)> Controller(uint32_t idle_at, uint32_t run_ms,
                                                       uint16_t end_status = kHostStatusComplete) {
  return [=](const fake::Board& b) -> uint16_t {
    if (b.killed) return kHostStatusFailed;
    if (!b.started_at) return b.now < idle_at ? kHostStatusBusy : 0;
    if (run_ms == kNever || b.SinceStart() < run_ms) return kHostStatusBusy;
    return end_status;
  };
}
}  // namespace

TEST_F(LibraryTest, ByteWriteSequence) {
  Bind();
  ASSERT_EQ(G_Sensor_Write(45, 0x0A), KESTRANE_OK);
  const std::vector<fake::PortAccess> expected = {R(0xE000, 0x00), W(0xE004, 0x3A), W(0xE003, 45),
                                                  W(0xE005, 0x0A), W(0xE002, 0x48), R(0xE000, 0x02),
                                                  R(0xE000, 0x02), W(0xE000, 0x02), W(0xE000, 0x40)};
  EXPECT_EQ(board().log, expected);
}

TEST_F(LibraryTest, ByteReadSequence) {
  Bind();
  board().data0 = 0xE5;
  uint8_t value = 0;
  ASSERT_EQ(G_Sensor_Read(0, &value), KESTRANE_OK);
  EXPECT_EQ(value, 0xE5);
  const std::vector<fake::PortAccess> expected = {R(0xE000, 0x00), W(0xE004, 0x3B), W(0xE003, 0),
                                                  W(0xE002, 0x48), R(0xE000, 0x02), R(0xE005, 0xE5),
                                                  R(0xE000, 0x02), W(0xE000, 0x02), W(0xE000, 0x40)};
  EXPECT_EQ(board().log, expected);
}

TEST_F(LibraryTest, WordReadSequenceAndSign) {
  Bind();
  board().data0 = 0x10;
  board().data1 = 0xFF;
  int16_t value = 0;
  ASSERT_EQ(G_Sensor_Y_Axis(&value), KESTRANE_OK);
  EXPECT_EQ(value, -240);
  const std::vector<fake::PortAccess> expected = {
      R(0xE000, 0x00), W(0xE004, 0x3B), W(0xE003, 0x34), W(0xE002, 0x4C), R(0xE000, 0x02),
      R(0xE005, 0x10), R(0xE006, 0xFF), R(0xE000, 0x02), W(0xE000, 0x02), W(0xE000, 0x40)};
  EXPECT_EQ(board().log, expected);
}

TEST_F(LibraryTest, AxesReadTheirOwnRegisterPairs) {
  struct Case {
    int (*read)(int16_t*);
    uint16_t command;
  };
  for (const Case c :
       {Case{G_Sensor_X_Axis, 0x32}, Case{G_Sensor_Y_Axis, 0x34}, Case{G_Sensor_Z_Axis, 0x36}}) {
    Fresh();
    Bind();
    board().data0 = 0x00;
    board().data1 = 0x80;
    int16_t value = 0;
    ASSERT_EQ(c.read(&value), KESTRANE_OK);
    EXPECT_EQ(value, -32768);
    EXPECT_EQ(board().log[2], W(0xE003, c.command));
  }
}

TEST_F(LibraryTest, InitClearsStatusFirstThenSetsMeasure) {
  Bind();
  ASSERT_EQ(InitAccelerometer(), KESTRANE_OK);
  ASSERT_GE(board().log.size(), 6u);
  EXPECT_EQ(board().log[0], W(0xE000, 0xBF));  // every flag but INUSE_STS
  EXPECT_EQ(board().log[2], W(0xE004, 0x3A));
  EXPECT_EQ(board().log[3], W(0xE003, 0x2D));
  EXPECT_EQ(board().log[4], W(0xE005, 0x08));
}

// The idle wait reads, then tests the time, then the busy bit: a read taken
// once 1000 ms have passed is a time-out even when it shows the host idle.
TEST_F(LibraryTest, IdleWaitLimitIsExactly1000ms) {
  struct Case {
    uint32_t idle_at;
    int result;
  };
  for (const Case c : {Case{999, KESTRANE_OK}, Case{1000, KESTRANE_BUSY}, Case{kNever, KESTRANE_BUSY}}) {
    Fresh();
    Bind();
    board().now = 0;
    board().status = Controller(c.idle_at, 0);
    EXPECT_EQ(G_Sensor_Write(45, 8), c.result) << "idle at " << c.idle_at;
    if (c.result == KESTRANE_BUSY) {
      // Nothing but the semaphore its first read took, given back.
      EXPECT_EQ(Writes(), std::vector<fake::PortAccess>{W(0xE000, 0x40)});
      EXPECT_EQ(board().now, 1000u);
    }
  }
}

// Polling flat out for a second or five would burn a core: a wait that has
// outlasted any normal transaction pauses between polls, within the same limit.
TEST_F(LibraryTest, LongWaitsPauseBetweenPollsNormalOnesNever) {
  Bind();
  EXPECT_EQ(G_Sensor_Write(45, 8), KESTRANE_OK);
  EXPECT_EQ(board().pauses, 0);

  Fresh();
  Bind();
  board().now = 0;
  board().status = Controller(kNever, 0);
  EXPECT_EQ(G_Sensor_Write(45, 8), KESTRANE_BUSY);
  EXPECT_EQ(board().now, 1000u);
  EXPECT_EQ(board().pauses, 1000 - 10 + 1);  // every poll from the tenth millisecond on
}

TEST_F(LibraryTest, StuckControllerLeavesOnlyInitsStatusClear) {
  Bind();
  board().status = Controller(kNever, 0);
  EXPECT_EQ(InitAccelerometer(), KESTRANE_BUSY);
  EXPECT_EQ(Writes(), (std::vector<fake::PortAccess>{W(0xE000, 0xBF), W(0xE000, 0x40)}));
}

// InitAccelerometer acknowledges every status flag but INUSE_STS: writing
// that one back would free the semaphore for us while firmware or a driver
// holds it. Held for good, Init is busy after the idle limit like any other
// call, having written only its acknowledge.
TEST_F(LibraryTest, InitLeavesAnotherHoldersSemaphoreAlone) {
  Bind();
  board().now = 0;
  const auto controller = Controller(0, 0);
  board().status = [=](const fake::Board& b) -> uint16_t {
    // The other holder keeps it until someone writes the bit back.
    const bool freed = std::any_of(b.log.begin(), b.log.end(), [](const fake::PortAccess& a) {
      return a.write && a.port == 0xE000 && (a.value & kHostStatusInUse);
    });
    return freed ? controller(b) : kHostStatusInUse;
  };
  EXPECT_EQ(InitAccelerometer(), KESTRANE_BUSY);
  EXPECT_EQ(Writes(), std::vector<fake::PortAccess>{W(0xE000, 0xBF)});
  EXPECT_EQ(board().now, 1000u);
}

TEST_F(LibraryTest, TransactionLimitIsExactly5000ms) {
  for (const auto& [run_ms, result] : {std::pair{4999u, KESTRANE_OK}, std::pair{5000u, KESTRANE_TIMEOUT}}) {
    Fresh();
    Bind();
    board().status = Controller(0, run_ms);
    uint8_t value = 0;
    EXPECT_EQ(G_Sensor_Read(45, &value), result) << "run " << run_ms;
  }
}

// A timed-out transaction is killed and the controller left usable; the
// completion bit is not cleared and no data is read.
TEST_F(LibraryTest, TimeoutKillsTheTransaction) {
  Bind();
  board().status = Controller(0, kNever);
  board().data0 = 0x55;
  uint8_t value = 0xAA;
  ASSERT_EQ(G_Sensor_Read(45, &value), KESTRANE_TIMEOUT);
  EXPECT_EQ(value, 0xAA);

  const auto& log = board().log;
  const auto kill = std::find(log.begin(), log.end(), W(0xE002, 0x02));
  ASSERT_NE(kill, log.end());
  const std::vector<fake::PortAccess> tail(kill, log.end());
  const std::vector<fake::PortAccess> expected = {W(0xE002, 0x02), R(0xE000, 0x10), W(0xE002, 0x00),
                                                  W(0xE000, 0x10), W(0xE000, 0x40)};
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(std::count(log.begin(), log.end(), R(0xE005, 0x55)), 0);
}

TEST_F(LibraryTest, KillWaitsAtMost100msForFailed) {
  Bind();
  board().status = [](const fake::Board& b) -> uint16_t {
    return b.started_at || b.killed ? kHostStatusBusy : 0;
  };
  ASSERT_EQ(G_Sensor_Write(45, 8), KESTRANE_TIMEOUT);
  const auto& log = board().log;
  const auto kill = std::find(log.begin(), log.end(), W(0xE002, 0x02));
  ASSERT_NE(kill, log.end());
  const auto polls = std::count_if(
      kill, log.end(), [](const fake::PortAccess& a) { return !a.write && a.port == kHostStatusPort; });
  EXPECT_EQ(polls, 100);
  // FAILED never seen: nothing to acknowledge; the semaphore given back.
  EXPECT_EQ(std::vector<fake::PortAccess>(log.end() - 2, log.end()),
            (std::vector<fake::PortAccess>{W(0xE002, 0x00), W(0xE000, 0x40)}));
}

// The completion bit is tested before the time: a bit that shows on the read
// at 1001 ms is still taken and cleared, one at 1002 ms is not waited for.
TEST_F(LibraryTest, CompletionWaitIs1000msAndOptional) {
  for (const auto& [appears_after, cleared] : {std::pair{1001u, true}, std::pair{1002u, false}}) {
    Fresh();
    Bind();
    uint32_t done_at = 0;
    board().status = [&done_at, appears_after](const fake::Board& b) -> uint16_t {
      if (!b.started_at) return 0;
      if (done_at == 0) done_at = b.now;  // the host went idle at this read
      return b.now - done_at >= appears_after ? kHostStatusComplete : 0;
    };
    EXPECT_EQ(G_Sensor_Write(45, 8), KESTRANE_OK);
    const auto& log = board().log;
    EXPECT_EQ(log.back(), W(0xE000, 0x40));  // the semaphore given back, after all
    EXPECT_EQ(log[log.size() - 2] == W(0xE000, 0x02), cleared) << appears_after;
  }
}

TEST_F(LibraryTest, TickWrapDoesNotChangeTheWait) {
  Bind();
  board().now = 0xFFFFFF00u;
  board().status = [](const fake::Board&) -> uint16_t { return kHostStatusBusy; };
  EXPECT_EQ(G_Sensor_Write(45, 8), KESTRANE_BUSY);
  EXPECT_EQ(board().now, 0xFFFFFF00u + 1000u);
  EXPECT_EQ(board().log.size(), 1001u);  // the polls, and the semaphore given back
}

TEST_F(LibraryTest, ControllerErrorsAreAcknowledgedAndReported) {
  for (const uint16_t errors : {0x04, 0x08, 0x10, 0x0C, 0x1C}) {
    Fresh();
    Bind();
    board().status = Controller(0, 0, errors);
    board().data0 = 0x77;
    uint8_t value = 0xAA;
    EXPECT_EQ(G_Sensor_Read(45, &value), KESTRANE_BUS_ERROR) << errors;
    EXPECT_EQ(value, 0xAA);
    // Acknowledged exactly, then nothing more but the semaphore given back:
    // no data read, no completion wait.
    EXPECT_EQ(board().log.back(), W(0xE000, 0x40));
    EXPECT_EQ(board().log[board().log.size() - 2], W(0xE000, errors));
    EXPECT_EQ(std::count(board().log.begin(), board().log.end(), R(0xE005, 0x77)), 0);
  }
}

// The coherent read of X, Y and Z: one I2C block read only where the driver or
// the setting says the controller has it; never the reserved code elsewhere.
namespace {

bool SentI2cBlockRead(const std::vector<fake::PortAccess>& log) {
  for (const auto& access : log) {
    if (access.write && access.port == kHostControlPort &&
        (access.value & kHostControlProtocolMask) == kProtocolI2cBlockRead) {
      return true;
    }
  }
  return false;
}

// KESTRANE_SMBUS_HOST for the next binding; null or empty: unset.
void SetHostSetting(const char* value) {
#ifdef _WIN32
  _putenv_s("KESTRANE_SMBUS_HOST", value != nullptr ? value : "");
#else
  if (value != nullptr) {
    setenv("KESTRANE_SMBUS_HOST", value, 1);
  } else {
    unsetenv("KESTRANE_SMBUS_HOST");
  }
#endif
}

class CoherentReadTest : public LibraryTest {
 protected:
  void TearDown() override {
    SetHostSetting(nullptr);
    LibraryTest::TearDown();
  }
  int ReadXyz() { return G_Sensor_XYZ_Axes(&x_, &y_, &z_); }
  bool Untouched() const { return x_ == 0x7777 && y_ == 0x7777 && z_ == 0x7777; }
  int16_t x_ = 0x7777, y_ = 0x7777, z_ = 0x7777;
};

}  // namespace

TEST_F(CoherentReadTest, WithoutTheBlockReadThreeWordReadsAndNeverTheReservedCode) {
  struct Case {
    const char* name;
    std::optional<uint32_t> driver_says;
    const char* setting;
  };
  const Case cases[] = {
      {"a driver that cannot tell", std::nullopt, nullptr},
      {"a driver that says no", 0, nullptr},
      {"the setting says piix4 over a driver that says yes", KESTRANE_HOST_I2C_BLOCK_READ, "piix4"},
      {"a setting the library does not know", KESTRANE_HOST_I2C_BLOCK_READ, "ich9"},
  };
  for (const auto& c : cases) {
    Fresh();
    board().host_features = c.driver_says;
    SetHostSetting(c.setting);
    Bind();
    uint32_t features = 0xFF;
    ASSERT_EQ(Get_Host_Features(&features), KESTRANE_OK);
    EXPECT_EQ(features, 0u) << c.name;
    board().data0 = 0x34;
    board().data1 = 0x12;
    ASSERT_EQ(ReadXyz(), KESTRANE_OK) << c.name;
    EXPECT_TRUE(x_ == 0x1234 && y_ == 0x1234 && z_ == 0x1234) << c.name;
    EXPECT_FALSE(SentI2cBlockRead(board().log)) << c.name;
    int word_reads = 0;
    for (const auto& access : board().log) word_reads += access == W(kHostControlPort, kStartWordData);
    EXPECT_EQ(word_reads, 3) << c.name;
    SetHostSetting(nullptr);
  }
}

// A controller that stops sending BYTE_DONE is a time-out with KILL, never a
// hang; an error bit in the middle is a bus error; busy before is busy. No
// output is written in any of them.
TEST_F(CoherentReadTest, FailuresInTheMiddleOfTheBlockRead) {
  struct Case {
    const char* name;
    std::function<uint16_t(const fake::Board&)> status;
    int result;
  };
  const Case cases[] = {
      {"no BYTE_DONE after the first byte",
       [](const fake::Board& b) -> uint16_t {
         if (b.killed) return kHostStatusFailed;
         if (!b.started_at) return 0;
         return b.SinceStart() < 3 ? (kHostStatusBusy | kHostStatusByteDone) : kHostStatusBusy;
       },
       KESTRANE_TIMEOUT},
      {"device error",
       [](const fake::Board& b) -> uint16_t { return b.started_at ? kHostStatusDeviceError : 0; },
       KESTRANE_BUS_ERROR},
      {"busy before", [](const fake::Board&) -> uint16_t { return kHostStatusBusy; }, KESTRANE_BUSY},
  };
  for (const auto& c : cases) {
    Fresh();
    board().host_features = KESTRANE_HOST_I2C_BLOCK_READ;
    Bind();
    board().status = c.status;
    x_ = y_ = z_ = 0x7777;
    EXPECT_EQ(ReadXyz(), c.result) << c.name;
    EXPECT_TRUE(Untouched()) << c.name;
    const bool killed =
        std::count(board().log.begin(), board().log.end(), W(kHostControlPort, kHostControlKill));
    EXPECT_EQ(killed, c.result == KESTRANE_TIMEOUT) << c.name;
    EXPECT_LE(board().now, 7000u) << c.name;  // within the library's limits, never a hang
  }
}

TEST_F(CoherentReadTest, NullOutputsAreRefusedBeforeAnyPortAccess) {
  board().host_features = KESTRANE_HOST_I2C_BLOCK_READ;
  Bind();
  int16_t value = 0;
  EXPECT_EQ(G_Sensor_XYZ_Axes(nullptr, &value, &value), KESTRANE_REFUSED);
  EXPECT_EQ(G_Sensor_XYZ_Axes(&value, nullptr, &value), KESTRANE_REFUSED);
  EXPECT_EQ(G_Sensor_XYZ_Axes(&value, &value, nullptr), KESTRANE_REFUSED);
  EXPECT_EQ(Get_Host_Features(nullptr), KESTRANE_REFUSED);
  EXPECT_TRUE(board().log.empty());
  Library_Release();
  uint32_t features = 0;
  board().load_fails = true;
  EXPECT_EQ(Get_Host_Features(&features), KESTRANE_NOT_BOUND);
  EXPECT_EQ(G_Sensor_XYZ_Axes(&value, &value, &value), KESTRANE_NOT_BOUND);
}

// The controller's INUSE_STS semaphore, which firmware and the kernel's
// driver honour: another holder is waited for up to the idle limit; the read
// that finds it free takes it, and every transaction gives it back once,
// whatever its end.
TEST_F(LibraryTest, TheInUseSemaphoreIsWaitedForTakenAndGivenBack) {
  struct Case {
    const char* name;
    uint32_t held_ms;  // by another, from the start
    uint32_t run_ms;
    uint16_t end_status;
    int result;
  };
  const Case cases[] = {
      {"free", 0, 0, kHostStatusComplete, KESTRANE_OK},
      {"held 50 ms", 50, 0, kHostStatusComplete, KESTRANE_OK},
      {"held 2 s", 2000, 0, kHostStatusComplete, KESTRANE_BUSY},
      {"a device error", 0, 0, kHostStatusDeviceError, KESTRANE_BUS_ERROR},
      {"a time-out and KILL", 0, kNever, kHostStatusComplete, KESTRANE_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Bind();
    board().now = 0;
    const auto controller = Controller(0, c.run_ms, c.end_status);
    board().status = [=](const fake::Board& b) -> uint16_t {
      return b.now < c.held_ms ? kHostStatusInUse : controller(b);
    };
    uint8_t value = 0;
    EXPECT_EQ(G_Sensor_Read(45, &value), c.result);
    const std::vector<fake::PortAccess> writes = Writes();
    const auto releases = std::count(writes.begin(), writes.end(), W(0xE000, 0x40));
    if (c.result == KESTRANE_BUSY) {
      // Never taken, so nothing to give back; nothing started.
      EXPECT_EQ(releases, 0);
      EXPECT_TRUE(writes.empty());
      EXPECT_EQ(board().now, 1000u);
    } else {
      EXPECT_EQ(releases, 1);
      EXPECT_EQ(writes.back(), W(0xE000, 0x40));
      // Nothing was started while another held it.
      EXPECT_GE(board().started_at.value_or(board().now), c.held_ms);
    }
  }
}
