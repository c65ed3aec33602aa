// SPDX-License-Identifier: MIT
// The global SMBus mutex of the Windows hardware-monitoring tools, held here
// as one of them holds it, while the tool runs beside it and is told to take
// it (our simulated driver is otherwise left out of it).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

namespace {

constexpr const wchar_t* kMutexName = L"Global\\Access_SMBUS.HTP.Method";
const std::vector<std::string> kGet = {"get", "DEVID"};

double SecondsOf(const std::vector<std::string>& env, ToolRun* run) {
  const auto start = std::chrono::steady_clock::now();
  *run = RunTool(kGet, env);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Held by another program, the tool waits the controller's idle limit, then
// fails as busy; released, the same command works. Unless told, or told off,
// our simulated driver does not wait for it.
TEST(SmbusMutex, AHolderMakesTheToolWaitThenFailBusy) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ToolRun run;
  const double waited = SecondsOf({"KESTRANE_SMBUS_MUTEX=on"}, &run);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("controller busy: still busy 1000 ms"), std::string::npos) << run.err;
  EXPECT_GE(waited, 1.0);
  for (const char* setting : {"KESTRANE_SMBUS_MUTEX=off", "KESTRANE_SMBUS_MUTEX="}) {
    SCOPED_TRACE(setting);
    SecondsOf({setting}, &run);
    EXPECT_EQ(run.exit_code, 0) << run.err;
  }
  ReleaseMutex(mutex);
  SecondsOf({"KESTRANE_SMBUS_MUTEX=on"}, &run);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "0xE5\n");
  CloseHandle(mutex);
}

// A holder that ended without giving it back leaves it abandoned: the tool
// takes it over, says so, and goes on.
TEST(SmbusMutex, AnAbandonedOneIsTakenOverAndSaid) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  ASSERT_NE(mutex, nullptr);
  std::thread([mutex] { WaitForSingleObject(mutex, INFINITE); }).join();
  ToolRun run;
  SecondsOf({"KESTRANE_SMBUS_MUTEX=on"}, &run);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "0xE5\n");
  EXPECT_NE(run.err.find("took over the SMBus mutex Global\\Access_SMBUS.HTP.Method"), std::string::npos)
      << run.err;
  CloseHandle(mutex);
}
