// SPDX-License-Identifier: MIT
// The simulated sensor shared between processes: one device for all, its
// file kept from other users, a device of another version replaced, and a
// process killed in the middle of an access neither wedging nor corrupting it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "adxl345.h"
#include "adxl345_model.h"
#include "device_store.h"
#include "fake_clock.h"

using namespace kestrane::driver;
using namespace kestrane::adxl345;
namespace fs = std::filesystem;

namespace {

class SharedDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kestrane-shared-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::shared_ptr<DeviceStore> Open(const char* setting = "shared:test") {
    std::string reason;
    std::shared_ptr<DeviceStore> store = OpenDeviceStore(setting, &reason);
    EXPECT_TRUE(store) << reason;
    return store;
  }
  std::string Refusal(const char* setting = "shared:test") {
    std::string reason;
    EXPECT_FALSE(OpenDeviceStore(setting, &reason));
    return reason;
  }
  static uint8_t Read(Adxl345Model& model, uint8_t reg) {
    uint8_t value = 0;
    model.ReadBurst(reg, &value, 1);
    return value;
  }
  fs::path DeviceFile() const { return fs::path(root_) / "kestrane-gsensor" / "sim-test"; }

  std::string root_;
  FakeClock clock_;
};

}  // namespace

TEST(DeviceSetting, Spellings) {
  struct Case {
    const char* setting;
    bool ok, shared;
    const char* name;
  };
  const Case cases[] = {
      {nullptr, true, true, "default"},  {"", true, true, "default"},
      {"shared", true, true, "default"}, {"shared:line-2_b.v1", true, true, "line-2_b.v1"},
      {"private", true, false, ""},      {"shared:", false, false, ""},
      {"shared:../x", false, false, ""}, {"shared:.hidden", false, false, ""},
      {"shared:a/b", false, false, ""},  {"Shared", false, false, ""},
      {"global", false, false, ""},
  };
  for (const auto& c : cases) {
    bool shared = false;
    std::string name, reason;
    EXPECT_EQ(ParseDeviceSetting(c.setting, &shared, &name, &reason), c.ok)
        << (c.setting ? c.setting : "null");
    if (c.ok) {
      EXPECT_EQ(shared, c.shared);
      EXPECT_EQ(name, c.name);
    } else {
      EXPECT_NE(reason.find("use shared, private or shared:NAME"), std::string::npos) << reason;
    }
  }
}

TEST_F(SharedDeviceTest, TwoOpeningsAreOneDevice) {
  Adxl345Model first(clock_, Open());
  Adxl345Model second(clock_, Open());
  first.Write(kRegBwRate, 0x0C);
  EXPECT_EQ(Read(second, kRegBwRate), 0x0C);
  Adxl345Model other(clock_, Open("shared:other"));
  EXPECT_EQ(Read(other, kRegBwRate), kBwRateReset);
  second.Reset();
  EXPECT_EQ(Read(first, kRegBwRate), kBwRateReset);
}

TEST_F(SharedDeviceTest, FileAndDirectoryAreTheUsersAlone) {
  Open();
  struct stat st {};
  ASSERT_EQ(lstat(DeviceFile().parent_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(DeviceFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(SharedDeviceTest, WithoutARuntimeDirectoryAPrivateOneUnderTmpdir) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", root_.c_str(), 1);
  Open();
  const fs::path dir = fs::path(root_) / ("kestrane-gsensor-" + std::to_string(geteuid()));
  EXPECT_TRUE(fs::is_regular_file(dir / "sim-test"));
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
}

TEST_F(SharedDeviceTest, PlantedPlacesAreRefused) {
  const fs::path dir = DeviceFile().parent_path();
  const fs::path elsewhere = fs::path(root_) / "elsewhere";
  fs::create_directory(elsewhere);
  chmod(elsewhere.c_str(), 0700);

  fs::create_directory_symlink(elsewhere, dir);  // a link where the directory belongs
  EXPECT_NE(Refusal().find("cannot open"), std::string::npos);
  fs::remove(dir);

  fs::create_directory(dir);
  chmod(dir.c_str(), 0777);  // a directory others can write to
  EXPECT_NE(Refusal().find("only this user can use (mode 0777"), std::string::npos);
  chmod(dir.c_str(), 0700);

  fs::create_symlink(elsewhere / "target", DeviceFile());  // a link where the file belongs
  EXPECT_NE(Refusal().find("cannot open"), std::string::npos);
  EXPECT_FALSE(fs::exists(elsewhere / "target"));
  fs::remove(DeviceFile());

  std::ofstream(DeviceFile()) << "x";
  chmod(DeviceFile().c_str(), 0644);  // readable by others
  EXPECT_NE(Refusal().find("only this user can use (mode 0644"), std::string::npos);

  if (geteuid() == 0) {  // only root can give a file away
    chmod(DeviceFile().c_str(), 0600);
    ASSERT_EQ(chown(DeviceFile().c_str(), 12345, 12345), 0);
    EXPECT_NE(Refusal().find("owner 12345"), std::string::npos);
  }
}

TEST_F(SharedDeviceTest, ADeviceOfAnotherVersionIsReplaced) {
  {
    Adxl345Model model(clock_, Open());
    model.Write(kRegBwRate, 0x0C);
  }
  // Same size, other version: the first word after the magic.
  {
    std::fstream file(DeviceFile(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4);
    const uint32_t old_version = 0;
    file.write(reinterpret_cast<const char*>(&old_version), sizeof old_version);
  }
  Adxl345Model model(clock_, Open());
  EXPECT_EQ(Read(model, kRegBwRate), kBwRateReset);
  EXPECT_EQ(Read(model, kRegDevId), kDeviceId);

  fs::resize_file(DeviceFile(), 100);  // a short file: another layout altogether
  Adxl345Model again(clock_, Open());
  EXPECT_EQ(Read(again, kRegDevId), kDeviceId);
}

// A process killed while it holds the device: the next access neither waits
// for it forever nor sees what it had half done.
TEST_F(SharedDeviceTest, AProcessKilledInAnAccessLeavesTheDeviceAsItWas) {
  Adxl345Model model(clock_, Open());
  model.Write(kRegBwRate, 0x0C);

  const pid_t child = fork();
  if (child == 0) {
    std::string reason;
    auto store = OpenDeviceStore("shared:test", &reason);
    if (store) {
      store->Access([](SimDevice& device) {
        device.sensor.regs[kRegBwRate] = 0x0F;
        device.sensor.regs[kRegOfsX] = 0x55;
        raise(SIGKILL);
      });
    }
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child never held the device";

  // A wedged lock would hang here; ctest's timeout would end it.
  EXPECT_EQ(Read(model, kRegBwRate), 0x0C);
  EXPECT_EQ(Read(model, kRegOfsX), 0x00);
  model.Write(kRegOfsX, 0x11);
  EXPECT_EQ(Read(model, kRegOfsX), 0x11);
}
