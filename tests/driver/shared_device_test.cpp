// SPDX-License-Identifier: MIT
// The simulated sensor shared between processes: one device for all, its
// file kept from other users, a device of another version replaced, and a
// process killed in the middle of an access neither wedging nor corrupting it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "adxl345.h"
#include "adxl345_model.h"
#include "device_store.h"
#include "fake_clock.h"
#include "process.h"
#include "shared_layout.h"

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
  fs::path DeviceFile(const std::string& name = "test") const {
    return fs::path(root_) / "kestrane-gsensor" / SharedObjectName(name);
  }
  // Changes the device file behind every store's back, as another program could.
  void Tamper(const std::function<void(SharedLayout&)>& change) {
    const int fd = open(DeviceFile().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* view = mmap(nullptr, sizeof(SharedLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(view, MAP_FAILED);
    auto& layout = *static_cast<SharedLayout*>(view);
    change(layout);
    munmap(view, sizeof(SharedLayout));
  }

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
  EXPECT_TRUE(fs::is_regular_file(dir / SharedObjectName("test")));
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
}

// Each refusal names the place, what is wrong with it, and what to do.
TEST_F(SharedDeviceTest, PlantedPlacesAreRefusedWithCauseAndFix) {
  const fs::path dir = DeviceFile().parent_path();
  const fs::path elsewhere = fs::path(root_) / "elsewhere";
  fs::create_directory(elsewhere);
  chmod(elsewhere.c_str(), 0700);

  fs::create_directory_symlink(elsewhere, dir);  // a link where the directory belongs
  EXPECT_NE(Refusal().find(dir.string() + " is a symbolic link: remove it"), std::string::npos) << Refusal();
  fs::remove(dir);

  fs::create_directory(dir);
  chmod(dir.c_str(), 0777);  // a directory others can write to
  EXPECT_NE(Refusal().find("can be used by other users (mode 0777): remove it"), std::string::npos);
  chmod(dir.c_str(), 0700);

  fs::create_symlink(elsewhere / "target", DeviceFile());  // a link where the file belongs
  EXPECT_NE(Refusal().find("is a symbolic link: remove it"), std::string::npos) << Refusal();
  EXPECT_FALSE(fs::exists(elsewhere / "target"));
  fs::remove(DeviceFile());

  ASSERT_EQ(mkfifo(DeviceFile().c_str(), 0600), 0);  // a named pipe of ours, mode and owner fine
  EXPECT_NE(Refusal().find("is a named pipe, where the simulated sensor keeps its file: remove it"),
            std::string::npos)
      << Refusal();
  fs::remove(DeviceFile());

  std::ofstream(DeviceFile()) << "x";
  chmod(DeviceFile().c_str(), 0644);  // readable by others
  EXPECT_NE(Refusal().find("can be used by other users (mode 0644)"), std::string::npos);

  if (geteuid() == 0) {  // only root can give a file or folder away
    chmod(DeviceFile().c_str(), 0600);
    ASSERT_EQ(chown(DeviceFile().c_str(), 12345, 12345), 0);
    EXPECT_NE(Refusal().find("belongs to user 12345, not to this user (0)"), std::string::npos) << Refusal();
    fs::remove(DeviceFile());
    ASSERT_EQ(chown(dir.c_str(), 12345, 12345), 0);  // a folder squatted in the /tmp fallback
    EXPECT_NE(Refusal().find("use KESTRANE_SIM_DEVICE=private, or set XDG_RUNTIME_DIR or TMPDIR"),
              std::string::npos)
        << Refusal();
  }
}

TEST_F(SharedDeviceTest, ADeviceOfAnotherVersionIsReplaced) {
  {
    Adxl345Model model(clock_, Open());
    model.Write(kRegBwRate, 0x0C);
  }
  Tamper([](SharedLayout& layout) { layout.version = 0; });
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

TEST(DeviceNames, OneNameOneDeviceWhereverCaseAndDotsFold) {
  const char* names[] = {"abc", "Abc", "ABC", "abc.", "a_bc", "_abc", "a-bc", "x", "x.new", "x-lock"};
  std::set<std::string> folded;
  for (const char* name : names) {
    std::string object = SharedObjectName(name);
    EXPECT_EQ(object.rfind("sim-v" + std::to_string(kSharedLayoutVersion) + "-", 0), 0u) << object;
    std::transform(object.begin(), object.end(), object.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_TRUE(folded.insert(object).second) << name << " shares its name with another device";
  }
}

// Opening a device must never touch another's file, whatever the names.
TEST_F(SharedDeviceTest, NamesThatLookLikeAnotherDevicesFilesAreDevicesOfTheirOwn) {
  Adxl345Model x(clock_, Open("shared:x"));
  x.Write(kRegOfsX, 0x12);
  for (const char* other : {"shared:x.new", "shared:X", "shared:x.", "shared:new-x"}) {
    Adxl345Model model(clock_, Open(other));
    EXPECT_EQ(Read(model, kRegOfsX), 0) << other;
    model.Write(kRegOfsX, 0x34);
  }
  EXPECT_EQ(Read(x, kRegOfsX), 0x12);
}

// A file with a sound header and state no model could have made: opening it
// replaces it, and a device spoiled while in use is powered on afresh at the
// next access, never trusted as an index.
TEST_F(SharedDeviceTest, AStoreFileWithOutOfRangeStateIsNeverTrusted) {
  struct Case {
    const char* what;
    std::function<void(SimDevice&)> spoil;
  };
  const Case cases[] = {
      {"FIFO position", [](SimDevice& d) { d.sensor.fifo_head = 0x7FFFFFFF; }},
      {"FIFO count", [](SimDevice& d) { d.sensor.fifo_count = 1000; }},
      {"flag", [](SimDevice& d) { d.sensor.measuring = 7; }},
      {"measuring while POWER_CTL says standby",
       [](SimDevice& d) {
         d.sensor.measuring = 1;
         d.sensor.regs[kRegPowerCtl] = 0;
       }},
      {"input",
       [](SimDevice& d) {
         d.input.held = 1;
         d.input.g.z = std::nan("");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Adxl345Model model(clock_, Open());
      model.Write(kRegFifoCtl, kFifoModeStream);
      model.Write(kRegPowerCtl, kPowerCtlMeasure);
    }
    Tamper([&](SharedLayout& layout) { c.spoil(layout.slots[layout.active]); });
    Adxl345Model opened(clock_, Open());
    uint8_t data[6] = {};
    EXPECT_TRUE(opened.ReadBurst(kRegDataX0, data, 6));
    EXPECT_EQ(Read(opened, kRegFifoCtl), 0);  // a sensor at power-on

    opened.Write(kRegFifoCtl, kFifoModeStream);
    opened.Write(kRegPowerCtl, kPowerCtlMeasure);
    Tamper([&](SharedLayout& layout) { c.spoil(layout.slots[layout.active]); });
    clock_.AdvanceUs(20'000);
    EXPECT_TRUE(opened.ReadBurst(kRegDataX0, data, 6));
    EXPECT_EQ(Read(opened, kRegFifoCtl), 0);
  }
}

// The runtime directory is a small tmpfs: a full one must fail the opening,
// not kill the process at its first write to the mapping.
TEST_F(SharedDeviceTest, AFullFileSystemFailsTheOpeningWithItsReason) {
  const fs::path small = fs::path(root_) / "small";
  fs::create_directory(small);
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k,mode=0700") != 0) {
      _exit(77);  // not allowed to mount here
    }
    fs::create_directory(small / "kestrane-gsensor");
    chmod((small / "kestrane-gsensor").c_str(), 0700);
    std::ofstream fill(small / "fill");
    const std::string block(4096, 'x');
    while (fill.write(block.data(), block.size()) && fill.flush()) {
    }
    setenv("XDG_RUNTIME_DIR", small.c_str(), 1);
    std::string reason;
    auto store = OpenDeviceStore("shared:test", &reason);
    if (store) {
      Adxl345Model model(clock_, std::shared_ptr<DeviceStore>(std::move(store)));
      model.Write(kRegOfsX, 1);  // where the old store died of SIGBUS
      _exit(1);
    }
    _exit(reason.find("No space left on device") != std::string::npos ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened on a full file system; 2: another reason";
}

TEST_F(SharedDeviceTest, AFileCutShortWhileInUseFailsAccessesInsteadOfKilling) {
  Adxl345Model model(clock_, Open());
  model.Write(kRegOfsX, 0x12);
  ASSERT_EQ(truncate(DeviceFile().c_str(), 0), 0);
  uint8_t value = 0;
  EXPECT_FALSE(model.ReadBurst(kRegOfsX, &value, 1));
  EXPECT_FALSE(model.Write(kRegOfsX, 0x34));
}

// A lock word left by a process that the system never saw die in it (a file
// copied or kept over a power loss) is taken over at once.
TEST_F(SharedDeviceTest, ALockLeftByAnEndedProcessIsTakenOver) {
  Adxl345Model model(clock_, Open());
  model.Write(kRegOfsX, 0x12);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    const uint64_t token = kestrane::driver::process::OwnToken();
    (void)!write(pipe_fds[1], &token, sizeof token);
    _exit(0);
  }
  uint64_t ended = 0;
  ASSERT_EQ(read(pipe_fds[0], &ended, sizeof ended), static_cast<ssize_t>(sizeof ended));
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  Tamper([&](SharedLayout& layout) { layout.holder.store(ended); });

  EXPECT_EQ(model.Holder(), 0u);
  EXPECT_EQ(Read(model, kRegOfsX), 0x12);
}

// A holder stopped inside an access (Ctrl-Z) is waited for no longer than the
// library waits for a busy controller; the controller shows it busy meanwhile.
TEST_F(SharedDeviceTest, AStoppedHolderMakesAccessesFailAfterTheLimitNotHang) {
  Adxl345Model model(clock_, Open());
  const pid_t child = fork();
  if (child == 0) {
    std::string reason;
    auto store = OpenDeviceStore("shared:test", &reason);
    if (store) store->Access([](SimDevice&) { raise(SIGSTOP); });
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));

  EXPECT_NE(model.Holder(), 0u);
  uint8_t value = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(model.ReadBurst(kRegDevId, &value, 1));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, kLockLimitNs / 1e9);
  EXPECT_LT(waited, 3 * kLockLimitNs / 1e9);

  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(model.Holder(), 0u);
  EXPECT_TRUE(model.ReadBurst(kRegDevId, &value, 1));
  EXPECT_EQ(value, kDeviceId);
}
