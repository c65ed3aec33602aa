// SPDX-License-Identifier: MIT
// The global mutex by which the hardware-monitoring tools on Windows keep
// their SMBus transactions apart, taken around each of ours.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "shared_bus_lock.h"

namespace kestrane::shared_bus_lock {

namespace {

constexpr const wchar_t* kMutexName = L"Global\\Access_SMBUS.HTP.Method";

bool g_take = false;
HANDLE g_mutex = nullptr;

// Made by whoever comes first; opened when it exists and was made by a
// service whose security lets others wait on it but not create it.
HANDLE Mutex() {
  if (g_mutex == nullptr) g_mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  if (g_mutex == nullptr) g_mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kMutexName);
  return g_mutex;
}

}  // namespace

void Choose(bool simulated) {
  const char* setting = std::getenv("KESTRANE_SMBUS_MUTEX");
  const std::string_view value = setting != nullptr ? setting : "";
  g_take = value == "on" || (value != "off" && !simulated);
}

bool Take(uint32_t timeout_ms) {
  if (!g_take) return true;
  const HANDLE mutex = Mutex();
  if (mutex == nullptr) {
    std::fprintf(
        stderr,
        "Kestrane_Gsensor: the SMBus mutex Global\\Access_SMBUS.HTP.Method cannot be made or opened "
        "(error %lu); KESTRANE_SMBUS_MUTEX=off goes on without it, at the risk of mixing transactions\n",
        GetLastError());
    return false;
  }
  switch (WaitForSingleObject(mutex, timeout_ms)) {
    case WAIT_OBJECT_0:
      return true;
    case WAIT_ABANDONED:
      // Ours now; the program that held it ended mid-transaction, which the
      // controller's own status handles as any leftover does.
      std::fputs(
          "Kestrane_Gsensor: took over the SMBus mutex Global\\Access_SMBUS.HTP.Method, abandoned by a "
          "program "
          "that ended holding it\n",
          stderr);
      return true;
    default:
      return false;
  }
}

void Give() {
  if (g_take && g_mutex != nullptr) ReleaseMutex(g_mutex);
}

}  // namespace kestrane::shared_bus_lock
