// SPDX-License-Identifier: MIT
// The tool on the "pawnio" port driver, with a stand-in for PawnIOLib.dll
// (pawnio_stub/) in a folder registered as PawnIO's, the way its installer
// records it. This test's own folder holds the library, the drivers and the
// tool as a user's installation does, and a stand-in for the signed module.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PawnIO";
constexpr const wchar_t* kMutexName = L"Global\\Access_SMBUS.HTP.Method";

fs::path OwnFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

class PawnIo : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring folder = (OwnFolder() / "PawnIO").wstring() + L"\\";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation", REG_SZ, folder.c_str(),
                              static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    log_ = OwnFolder() /
           ("calls-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove(log_);
  }
  // Other tests' drivers that fail to open would otherwise be told of it.
  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey); }

  ToolRun Run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    env.push_back("KESTRANE_PORT_DRIVER=pawnio");
    env.push_back("KESTRANE_PAWNIO_STUB_LOG=" + log_.string());
    return RunTool(args, env);
  }

  std::vector<std::string> Calls() {
    std::ifstream in(log_);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }

  fs::path log_;
};

}  // namespace

// Registers, X/Y/Z and the controller as the module tells it, each access one
// module call; INUSE_STS is the module's alone, found free at every start.
TEST_F(PawnIo, RegistersAndAxesThroughTheModule) {
  ToolRun run = Run({"get", "DEVID"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "0xE5\n");
  const std::vector<std::string> kept = {
      "KESTRANE_SIM_DEVICE=shared:pawnio-test"};  // from one run to the next
  run = Run({"set", "BW_RATE", "0x0C"}, kept);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Run({"get", "BW_RATE"}, kept).out, "0x0C\n");
  run = Run({"--format", "csv", "watch", "--count", "1"}, {"KESTRANE_SIM_MOTION=tilt:0:0"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
  run = Run({"--format", "json", "info"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json info = json::parse(run.out);
  EXPECT_EQ(info["i2c_block_read"], true);
  EXPECT_NE(info["host"].get<std::string>().find("PawnIO's SmbusI801.bin on I801stub (PCI 8086:a323) offers"),
            std::string::npos)
      << info["host"];

  const auto calls = Calls();
  ASSERT_FALSE(calls.empty());
  for (const std::string& call : calls) {
    const bool known = call == "open" || call == "close" || call.starts_with("load ") ||
                       call.starts_with("execute ioctl_smbus_xfer ") || call == "execute ioctl_identity 0";
    EXPECT_TRUE(known) << call;
  }
}

// Lossless at 400 Hz, each sample one block read.
TEST_F(PawnIo, ACaptureAt400HzLosesNothing) {
  const ToolRun run = Run({"--format", "csv", "capture", "--rate", "400", "--seconds", "2"},
                          {"KESTRANE_SIM_TIMING=bus", "KESTRANE_SIM_MOTION=counter"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 801u);
  EXPECT_NE(run.err.find("; 0 lost;"), std::string::npos) << run.err;
  for (const std::string& call : Calls()) EXPECT_NE(call, "inuse-held");
}

// An older module without the I2C block read: said, and no capture.
TEST_F(PawnIo, AModuleWithoutTheBlockReadIsToldAndRefusesACapture) {
  const std::vector<std::string> old = {"KESTRANE_PAWNIO_STUB=no-block-read"};
  ToolRun run = Run({"--format", "json", "info"}, old);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json info = json::parse(run.out);
  EXPECT_EQ(info["i2c_block_read"], false);
  EXPECT_NE(info["host"].get<std::string>().find("lacks I2C block reads"), std::string::npos) << info["host"];
  run = Run({"capture", "--rate", "100", "--count", "1"}, old);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("I2C block read"), std::string::npos) << run.err;
}

// Another program that holds the global SMBus mutex makes the access wait the
// controller's idle limit, then fail as busy: our own driver on real hardware
// takes it as any other does.
TEST_F(PawnIo, AnotherHolderOfTheGlobalMutexMakesItBusy) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  const ToolRun run = Run({"get", "DEVID"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("controller busy: still busy 1000 ms"), std::string::npos) << run.err;
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  EXPECT_EQ(Run({"get", "DEVID"}).out, "0xE5\n");
}

// Each way PawnIO cannot be used, in one line that says what to do.
TEST_F(PawnIo, WhatStandsInTheWayIsSaidInOneLine) {
  ToolRun run = Run({"get", "DEVID"}, {"KESTRANE_PAWNIO_STUB=not-elevated"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("PawnIO opens only for a program run as administrator"), std::string::npos)
      << run.err;

  const fs::path module = OwnFolder() / "SmbusI801.bin", aside = OwnFolder() / "SmbusI801.bin.aside";
  fs::rename(module, aside);
  run = Run({"get", "DEVID"});
  fs::rename(aside, module);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("no PawnIO SMBus module in"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("put SmbusI801.bin (Intel) or SmbusPIIX4.bin (AMD) there"), std::string::npos)
      << run.err;

  // No inpoutx64.dll here: the driver's line points to PawnIO, which is installed.
  run = RunTool({"get", "DEVID"}, {"KESTRANE_PORT_DRIVER="});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("PawnIO is installed: KESTRANE_PORT_DRIVER=pawnio reaches the controller"),
            std::string::npos)
      << run.err;

  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey);
  run = Run({"get", "DEVID"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("PawnIO is not installed: install it from https://pawnio.eu"), std::string::npos)
      << run.err;
}
