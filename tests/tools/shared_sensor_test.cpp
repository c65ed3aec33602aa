// SPDX-License-Identifier: MIT
// Several runs of the tool on one shared simulated sensor, as on hardware: a
// register set by one run is read by the next, until the sensor is reset. The
// self-test and calibration run on it, with the physical input held by this
// test process, which opens the same sensor.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "adxl345_model.h"
#include "clock.h"
#include "device_store.h"
#include "run_tool.h"

using json = nlohmann::json;
using namespace kestrane::driver;
namespace fs = std::filesystem;

namespace {

class SharedSensor : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    name_ = "tool-test-" + std::to_string(tick);
#ifndef _WIN32
    char dir[] = "/tmp/kestrane-tool-shared-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    setenv("XDG_RUNTIME_DIR", dir, 1);  // the tool runs inherit it
#endif
    // Each run drives the sensor itself, as programs do where no daemon is wanted.
    env_ = {"KESTRANE_SIM_DEVICE=shared:" + name_, "KESTRANE_DAEMON=no-start"};
    std::string reason;
    const std::string setting = "shared:" + name_;
    store_ = OpenDeviceStore(setting.c_str(), &reason);
    ASSERT_TRUE(store_) << reason;
    sensor_ = std::make_unique<Adxl345Model>(SystemClock(), store_);
  }
  void TearDown() override {
    sensor_.reset();
    store_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  ToolRun Run(const std::vector<std::string>& args) { return RunTool(args, env_); }
  std::string Get(const std::string& reg) {
    const ToolRun run = Run({"get", reg});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out.substr(0, run.out.find('\n'));
  }
  void Set(const std::string& reg, const std::string& value) {
    const ToolRun run = Run({"set", reg, value, "--verify"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }

  std::string name_, root_;
  std::vector<std::string> env_;
  std::shared_ptr<DeviceStore> store_;
  std::unique_ptr<Adxl345Model> sensor_;  // this process's view of the same sensor
};

}  // namespace

TEST_F(SharedSensor, ASettingOutlivesTheRunThatMadeItUntilReset) {
  Set("BW_RATE", "0x0C");
  Set("POWER_CTL", "0x08");
  EXPECT_EQ(Get("BW_RATE"), "0x0C");
  const ToolRun watch = Run({"watch", "--count", "1"});
  EXPECT_EQ(watch.exit_code, 0) << watch.err;
  EXPECT_EQ(watch.err.find("measurement was off"), std::string::npos) << "measurement did not carry over";

  const ToolRun reset = Run({"sim", "reset"});
  EXPECT_EQ(reset.exit_code, 0) << reset.err;
  EXPECT_EQ(reset.out, "");
  EXPECT_EQ(Get("BW_RATE"), "0x0A");
  EXPECT_EQ(Get("POWER_CTL"), "0x00");

  // A private sensor neither sees the shared one nor outlives its run.
  const ToolRun set = RunTool({"set", "BW_RATE", "0x0C"}, {"KESTRANE_SIM_DEVICE=private"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(RunTool({"get", "BW_RATE"}, {"KESTRANE_SIM_DEVICE=private"}).out, "0x0A\n");
  EXPECT_EQ(Get("BW_RATE"), "0x0A");
}

TEST_F(SharedSensor, SelfTestPassesAndPutsTheRegistersBack) {
  Set("BW_RATE", "0x0D");  // 800 Hz: valid for the self-test, and quick
  Set("DATA_FORMAT", "0x01");
  Set("FIFO_CTL", "0x9F");
  const ToolRun run = Run({"--format", "json", "selftest", "--samples", "16"});
  ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
  const json axes = json::parse(run.out);
  ASSERT_EQ(axes.size(), 3u);
  for (const auto& axis : axes) {
    EXPECT_TRUE(axis["pass"].get<bool>()) << axis.dump();
    EXPECT_GT(std::abs(axis["change"].get<double>()), 250) << axis.dump();
  }
  EXPECT_EQ(Get("BW_RATE"), "0x0D");
  EXPECT_EQ(Get("DATA_FORMAT"), "0x01");
  EXPECT_EQ(Get("FIFO_CTL"), "0x9F");
  EXPECT_EQ(Get("POWER_CTL"), "0x00");
}

TEST_F(SharedSensor, SelfTestFailsWhenTheForceDoesNotMoveTheOutput) {
  Set("BW_RATE", "0x0D");
  sensor_->SetSelfTestForce(false);
  const ToolRun run = Run({"selftest", "--samples", "16"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("self-test failed"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("X "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(": FAIL"), std::string::npos) << run.out;
  EXPECT_EQ(Get("DATA_FORMAT"), "0x00");  // SELF_TEST is off again
}

TEST_F(SharedSensor, CalibrationBringsEachAxisWithinOneOffsetStep) {
  struct Case {
    const char* orientation;
    Acceleration held;
  };
  const Case cases[] = {{"+z", {0, 0, 1}}, {"-x", {-1, 0, 0}}, {"+y", {0, 1, 0}}};
  constexpr double kOneOffsetStepG = 1.0 / 64;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    sensor_->SetAcceleration(c.held);
    ASSERT_EQ(Run({"sim", "reset"}).exit_code, 0);
    Set("BW_RATE", "0x0D");
    const ToolRun run =
        Run({"--format", "json", "calibrate", "--samples", "16", "--orientation", c.orientation});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const json axes = json::parse(run.out);
    ASSERT_EQ(axes.size(), 3u);
    const double held[3] = {c.held.x, c.held.y, c.held.z};
    const double offset[3] = {kSimulatedZeroGOffsetG.x, kSimulatedZeroGOffsetG.y, kSimulatedZeroGOffsetG.z};
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(axes[axis]["measured_g"].get<double>(), held[axis] + offset[axis], 0.002);
      EXPECT_LE(std::abs(axes[axis]["residual_g"].get<double>()), kOneOffsetStepG) << axes[axis].dump();
    }
    // Written for every later run: 5, -4 and 9 counts of 0 g offset, a quarter offset step each.
    EXPECT_EQ(Get("OFSX"), "0xFF");
    EXPECT_EQ(Get("OFSY"), "0x01");
    EXPECT_EQ(Get("OFSZ"), "0xFE");
    EXPECT_EQ(Get("BW_RATE"), "0x0D");
  }
}

TEST_F(SharedSensor, DryRunWritesNothing) {
  sensor_->SetAcceleration(Acceleration{0, 0, 1});
  Set("BW_RATE", "0x0D");
  const ToolRun run = Run({"--format", "json", "calibrate", "--samples", "16", "--dry-run"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json axes = json::parse(run.out);
  EXPECT_EQ(axes[2]["offset_after"], -2);
  EXPECT_TRUE(axes[2]["residual_g"].is_null());
  EXPECT_EQ(Get("OFSZ"), "0x00");
}

// sim reset refuses the settings every other command refuses, and resets nothing.
TEST_F(SharedSensor, ResetRefusesABadFaultSetting) {
  Set("BW_RATE", "0x0C");
  std::vector<std::string> env = env_;
  env.push_back("KESTRANE_SIM_FAULT=bogus");
  const ToolRun run = RunTool({"sim", "reset"}, env);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("unknown KESTRANE_SIM_FAULT 'bogus'"), std::string::npos) << run.err;
  EXPECT_EQ(Get("BW_RATE"), "0x0C");
}

// While one program's job has the sensor, another's is refused, naming that
// job, before it touches a register; once it ends, the next one runs.
TEST_F(SharedSensor, AStationCommandRefusesWhileAnotherHasTheSensor) {
  Set("BW_RATE", "0x0D");
  ASSERT_EQ(store_->Claim(), 0u);
  store_->NameClaim("events");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"selftest", "--samples", "4"},
                                               {"calibrate", "--samples", "4"},
                                               {"capture", "--rate", "100", "--count", "4"}}) {
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exit_code, 1) << args[0];
    EXPECT_NE(run.err.find("is running 'events' on this sensor"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Get("DATA_FORMAT"), "0x00");
  store_->Unclaim();
  EXPECT_EQ(Run({"selftest", "--samples", "4"}).exit_code, 0);
}

#ifdef _WIN32
#include <windows.h>

// The child's part: take the sensor, half change it, and die holding it.
TEST(SharedSensorChild, DieHoldingTheSensor) {
  const char* setting = std::getenv("KESTRANE_TEST_DIE_HOLDING");
  if (setting == nullptr) GTEST_SKIP() << "run by AKilledHolderNeitherWedgesNorCorruptsIt";
  std::string reason;
  const auto store = OpenDeviceStore(setting, &reason);
  ASSERT_TRUE(store) << reason;
  store->Access([](SimDevice& device) {
    device.sensor.regs[kestrane::adxl345::kRegBwRate] = 0x0F;
    TerminateProcess(GetCurrentProcess(), 3);
  });
}

TEST_F(SharedSensor, AKilledHolderNeitherWedgesNorCorruptsIt) {
  Set("BW_RATE", "0x0C");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command =
      L"\"" + std::wstring(self) + L"\" --gtest_filter=SharedSensorChild.DieHoldingTheSensor";
  SetEnvironmentVariableA("KESTRANE_TEST_DIE_HOLDING", ("shared:" + name_).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &child));
  SetEnvironmentVariableA("KESTRANE_TEST_DIE_HOLDING", nullptr);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  ASSERT_EQ(code, 3u) << "the child never held the sensor";

  // A wedged lock would hang here; ctest's time limit would end it.
  EXPECT_EQ(Get("BW_RATE"), "0x0C");
  Set("BW_RATE", "0x0D");
}
#endif

#ifndef _WIN32
// A program stopped (Ctrl-Z) in the middle of an access: the others give up
// after the library's busy limit with the busy result, and are told which
// program holds the sensor, instead of hanging until it resumes.
TEST_F(SharedSensor, AStoppedProgramHoldingTheSensorIsNamedNotWaitedForForever) {
  const pid_t child = fork();
  if (child == 0) {
    std::string reason;
    auto store = OpenDeviceStore(("shared:" + name_).c_str(), &reason);
    if (store) store->Access([](SimDevice&) { raise(SIGSTOP); });
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  const ToolRun run = Run({"get", "DEVID"});
  kill(child, SIGCONT);
  waitpid(child, &status, 0);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("controller busy"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("is held by process " + std::to_string(child)), std::string::npos) << run.err;
  EXPECT_EQ(Get("DEVID"), "0xE5");
}

// Ctrl-C ends a capture cleanly: the samples so far, and every register it
// changed put back.
TEST_F(SharedSensor, CtrlCEndsACaptureWithItsRegistersPutBack) {
  Set("BW_RATE", "0x0A");
  Set("DATA_FORMAT", "0x01");
  Set("FIFO_CTL", "0x00");
  // Interrupted once samples flow, not after a time: a slowed (sanitized)
  // tool may not have started capturing after any fixed delay.
  const ToolRun run =
      RunTool({"--format", "csv", "capture", "--rate", "400"}, env_, RunOptions{.interrupt_after_lines = 20});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_GE(std::count(run.out.begin(), run.out.end(), '\n'), 20) << run.out;
  EXPECT_NE(run.err.find("; 0 lost;"), std::string::npos) << run.err;
  EXPECT_EQ(Get("BW_RATE"), "0x0A");
  EXPECT_EQ(Get("DATA_FORMAT"), "0x01");
  EXPECT_EQ(Get("FIFO_CTL"), "0x00");
  EXPECT_EQ(Get("POWER_CTL"), "0x00");
}

// Closing the terminal (SIGHUP) or a termination request in the middle of
// the self-test ends it with the registers put back, as Ctrl-C does.
TEST_F(SharedSensor, HangUpOrTerminationDuringSelfTestPutsTheRegistersBack) {
  for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    Set("BW_RATE", "0x0A");  // 100 Hz: 2 x 2000 samples take 40 s, far past the signal
    Set("DATA_FORMAT", "0x01");
    const ToolRun run = RunTool({"selftest", "--samples", "2000"}, env_,
                                RunOptions{.interrupt_after_ms = 300, .interrupt_signal = signal});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    EXPECT_EQ(Get("DATA_FORMAT"), "0x01");
    EXPECT_EQ(Get("POWER_CTL"), "0x00");
  }
}
#endif

// Snapshots: a setup saved, changed, compared and put back.
class Snapshots : public SharedSensor {
 protected:
  std::string Saved() {
    const ToolRun run = Run({"save", "-"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  }
  std::string File(const std::string& text) {
    const std::string path = (fs::temp_directory_path() / (name_ + ".regs")).string();
    std::ofstream(path) << text;
    files_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& path : files_) std::remove(path.c_str());
    SharedSensor::TearDown();
  }
  std::vector<std::string> files_;
};

TEST_F(Snapshots, SaveRestoreAndDiffRoundTrip) {
  Set("OFSX", "0x05");
  Set("BW_RATE", "0x0C");
  Set("DATA_FORMAT", "0x0B");
  Set("POWER_CTL", "0x08");
  const std::string file = File("");
  ASSERT_EQ(Run({"save", file}).exit_code, 0);
  const ToolRun same = Run({"diff", file, "-"});
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.exit_code, 0);

  Set("OFSX", "0x10");
  Set("DATA_FORMAT", "0x00");
  const ToolRun diff = Run({"--format", "json", "diff", file, "-"});
  ASSERT_EQ(diff.exit_code, 1) << diff.err;  // as diff(1): they differ
  const json changed = json::parse(diff.out);
  ASSERT_EQ(changed.size(), 2u) << diff.out;
  EXPECT_EQ(changed[0]["name"], "OFSX");
  EXPECT_EQ(changed[0]["a"], 5);
  EXPECT_EQ(changed[0]["b"], 16);
  EXPECT_EQ(changed[1]["name"], "DATA_FORMAT");
  EXPECT_NE(changed[1]["a_decoded"].get<std::string>().find("+-16 g, full resolution"), std::string::npos);

  const ToolRun restore = Run({"restore", file});
  ASSERT_EQ(restore.exit_code, 0) << restore.err;
  EXPECT_EQ(restore.out, "");
  EXPECT_EQ(Run({"diff", file, "-"}).out, "");
  EXPECT_EQ(Get("POWER_CTL"), "0x08");
}

TEST_F(Snapshots, AFileThatCannotBeRestoredWritesNothing) {
  const std::string head = "kestrane-gsensor registers 1\n";
  const struct {
    std::string text, message;
  } cases[] = {
      {"THRESH_TAP 0x30\n", "line 1: not a register snapshot"},
      {"kestrane-gsensor registers 2\nOFSX 1\n",
       "line 1: a snapshot of version '2'; this program reads version 1"},
      {head + "# a comment\nOFSX 0x05\nDEVID 0xE5\n", "line 4: DEVID cannot be written"},
      {head + "OFSX 0x05\nFROBNICATE 1\n", "line 3: unknown register 'FROBNICATE'"},
      {head + "OFSX 0x100\n", "line 2: value out of range (0 to 255): '0x100'"},
      {head + "OFSX 5\nofsx 6\n", "line 3: OFSX is given twice"},
      {head + "OFSX\n", "line 2: expected a register name and a value"},
      {"", "is empty: not a register snapshot"},
      {head + "# " + std::string(5000, 'x') + "\n", "line 2: longer than 4096 characters"},
      {head +
           [] {
             std::string lines;
             for (int i = 0; i < 1000; ++i) lines += "# " + std::string(98, 'y') + "\n";
             return lines;
           }(),
       "is larger than 64 KB: not a register snapshot"},
  };
  Set("OFSX", "0x01");
  const std::string before = Saved();
  for (const auto& c : cases) {
    const ToolRun run = Run({"restore", File(c.text)});
    EXPECT_EQ(run.exit_code, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    EXPECT_EQ(Saved(), before) << c.message;
  }
}

#ifndef _WIN32  // FIFOs and /dev/zero
// What is not a plain file would be read without end, or block in open(),
// while the sensor is claimed: it is refused before the claim is taken.
TEST_F(Snapshots, WhatIsNotAFileIsRefusedBeforeTheSensorIsClaimed) {
  const std::string fifo = root_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(store_->Claim(), 0u);  // a claim held elsewhere would refuse the restore
  for (const std::string& file : {std::string("/dev/zero"), fifo}) {
    for (const char* command : {"restore", "diff"}) {
      std::vector<std::string> args = {command, file};
      if (std::string(command) == "diff") args.push_back("-");
      const ToolRun run = Run(args);
      EXPECT_EQ(run.exit_code, 2) << run.err;
      EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
    }
  }
  store_->Unclaim();
}
#endif

// The sensor's own functions, from motions injected into the shared sensor.
TEST_F(SharedSensor, EventsSeesEachInjectedEventOnceInOrderAndPutsTheRegistersBack) {
  const std::string before = Run({"save", "-"}).out;
  std::vector<std::string> env = env_;
  env.push_back("KESTRANE_SIM_MOTION=tap:x@0.2,double-tap:z@0.5,freefall@0.9:300");
  const ToolRun run =
      RunTool({"--format", "json", "events", "--tap", "--double-tap", "--freefall", "--count", "4"}, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("tap-threshold 3 g, tap-duration 10 ms"), std::string::npos) << run.err;
  struct Expected {
    const char* event;
    const char* axes;
    double latched_s;  // when the sensor latches it: a tap as it ends, a fall after TIME_FF
  };
  const Expected expected[] = {
      {"tap", "x", 0.205}, {"tap", "z", 0.505}, {"double-tap", "z", 0.565}, {"freefall", "", 1.0}};
  const auto lines = [&] {
    std::vector<json> records;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
    return records;
  }();
  ASSERT_EQ(lines.size(), std::size(expected)) << run.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["event"], expected[i].event) << run.out;
    EXPECT_EQ(lines[i]["axes"], expected[i].axes) << run.out;
    // Seen by the first poll after it latched: within one interval (20 ms) and one poll.
    const double latency = lines[i]["time_s"].get<double>() - expected[i].latched_s;
    EXPECT_GE(latency, -0.001) << run.out;
    EXPECT_LT(latency, 0.020 + 0.010) << run.out;
  }
  EXPECT_EQ(Run({"save", "-"}).out, before);
}

#ifndef _WIN32  // the Windows runner sends no Ctrl-C
TEST_F(SharedSensor, EventsPutsTheRegistersBackWhenInterrupted) {
  const std::string before = Run({"save", "-"}).out;
  const ToolRun run = RunTool({"events"}, env_, {.interrupt_after_ms = 300});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Run({"save", "-"}).out, before);
}
#endif

// The spectrum of a known tone, through one lossless capture.
TEST_F(SharedSensor, SpectrumFindsASinesFrequencyAndAmplitude) {
  std::vector<std::string> env = env_;
  env.push_back("KESTRANE_SIM_MOTION=sine:37:0.1");
  const ToolRun run =
      RunTool({"--format", "json", "spectrum", "--rate", "400", "--points", "512", "--axis", "x"}, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json bins = json::parse(run.out);
  ASSERT_EQ(bins.size(), 257u);
  const double bin_hz = 400.0 / 512;
  const auto strongest = std::max_element(bins.begin(), bins.end(), [](const json& a, const json& b) {
    return a["amplitude_g"].get<double>() < b["amplitude_g"].get<double>();
  });
  EXPECT_NEAR((*strongest)["frequency_hz"].get<double>(), 37, bin_hz);
  double peak_hz = 0, peak_g = 0;
  const size_t at = run.err.find("peak ");
  ASSERT_NE(at, std::string::npos) << run.err;
  ASSERT_EQ(std::sscanf(run.err.c_str() + at, "peak %lf Hz, %lf g", &peak_hz, &peak_g), 2) << run.err;
  EXPECT_NEAR(peak_hz, 37, bin_hz);
  EXPECT_NEAR(peak_g, 0.1, 0.005);
}

// A part held at a known tilt, its zero-g offset trimmed as a calibration
// would (OFSx steps are 15.6 mg, the part's offset 5, -4 and 9 counts of 3.9 mg).
TEST_F(SharedSensor, WatchTiltReadsAKnownAngle) {
  Set("OFSX", "0xFF");  // -1
  Set("OFSY", "0x01");
  Set("OFSZ", "0xFE");  // -2
  std::vector<std::string> env = env_;
  env.push_back("KESTRANE_SIM_MOTION=tilt:30:-20");
  const ToolRun run =
      RunTool({"--format", "json", "watch", "--tilt", "--count", "20", "--interval", "10"}, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  double roll = 0, pitch = 0;
  int samples = 0;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line); ++samples) {
    const json record = json::parse(line);
    roll += record["roll_deg"].get<double>();
    pitch += record["pitch_deg"].get<double>();
  }
  ASSERT_EQ(samples, 20);
  EXPECT_NEAR(roll / samples, 30, 0.5);
  EXPECT_NEAR(pitch / samples, -20, 0.5);
}

#ifndef _WIN32  // the Windows runner has no pipe whose reader is gone, nor /dev/full
// However the output fails, a reader gone (`capture | head`) or a full disk,
// the command ends with every register it borrowed put back: a sensor left in
// its settings would be saved as "the originals" by the next capture.
TEST_F(SharedSensor, AFailedOutputEndsTheCommandWithItsRegistersPutBack) {
  Set("BW_RATE", "0x0A");
  const std::string before = Run({"save", "-"}).out;
  struct Case {
    std::vector<std::string> args;
    RunOptions options;
    int exit_code;
    std::string motion;
  };
  const Case cases[] = {
      {{"capture", "--rate", "400"}, {.stdout_reader_gone = true}, 128 + SIGPIPE, ""},
      {{"capture", "--rate", "400", "--count", "800"}, {.stdout_path = "/dev/full"}, 1, ""},
      {{"capture", "--rate", "400", "--count", "800", "--output", "/dev/full"}, {}, 1, ""},
      {{"events"}, {.stdout_reader_gone = true}, 128 + SIGPIPE, "KESTRANE_SIM_MOTION=tap:x@0.2"},
      {{"events"}, {.stdout_path = "/dev/full"}, 1, "KESTRANE_SIM_MOTION=tap:x@0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.options.stdout_reader_gone ? " | reader gone" : " > full"));
    std::vector<std::string> env = env_;
    if (!c.motion.empty()) env.push_back(c.motion);
    const ToolRun run = RunTool(c.args, env, c.options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(Run({"save", "-"}).out, before);
  }
}

// A capture refused at its start (the sensor claimed, a controller without the
// block read, no device) leaves the file it was told to write as it was: it
// may be the very file a running capture is writing.
TEST_F(SharedSensor, ARefusedCaptureLeavesItsOutputFileAlone) {
  const std::string file = root_ + "/kept.csv";
  struct Case {
    const char* why;
    std::string env;
    bool claimed;
  };
  const Case cases[] = {{"claimed", "", true},
                        {"piix4", "KESTRANE_SIM_HOST=piix4", false},
                        {"no device", "KESTRANE_SIM_FAULT=no-device", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::ofstream(file) << "earlier capture\n";
    if (c.claimed) {
      ASSERT_EQ(store_->Claim(), 0u);
    }
    std::vector<std::string> env = env_;
    if (!c.env.empty()) env.push_back(c.env);
    const ToolRun run = RunTool({"capture", "--rate", "400", "--count", "10", "--output", file}, env);
    if (c.claimed) store_->Unclaim();
    EXPECT_EQ(run.exit_code, 1) << run.err;
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "earlier capture\n");
  }
}
#endif

#ifndef _WIN32  // the Windows runner sends no signals
// A job killed outright (kill -9) cannot put back what it borrowed; the claim
// keeps the record, and the next job that claims the sensor puts it back
// first, rather than saving the dead job's settings as the originals.
TEST_F(SharedSensor, TheNextJobPutsBackWhatAKilledJobBorrowed) {
  Set("BW_RATE", "0x0A");
  const std::string before = Run({"save", "-"}).out;
  for (const char* job : {"capture", "events"}) {
    SCOPED_TRACE(job);
    std::vector<std::string> killed = {job};
    if (std::string(job) == "capture") killed = {"capture", "--rate", "800", "--full-res"};
    RunTool(killed, env_, {.interrupt_after_ms = 400, .interrupt_signal = SIGKILL});
    ASSERT_NE(Run({"save", "-"}).out, before) << "the killed job changed nothing";
    const ToolRun next = Run({"capture", "--rate", "100", "--count", "5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.err.find("put back what a program that ended while it held the sensor left borrowed"),
              std::string::npos)
        << next.err;
    EXPECT_EQ(Run({"save", "-"}).out, before);
  }
}
#endif
