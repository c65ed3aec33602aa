// SPDX-License-Identifier: MIT
#include <windows.h>

#include <string>

#include "own_folder_windows.h"
#include "platform.h"

// Windows 10 1803 and later; Debian 12's mingw headers predate it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace kestrane::platform {

namespace {

// One timer per thread, made on its first sleep. Only the high-resolution
// kind sleeps finer than the system's timer period (1 to 15.6 ms); without
// it there is no sleep worth taking inside a transaction.
class SleepTimer {
 public:
  SleepTimer()
      : handle_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                       TIMER_ALL_ACCESS)) {}
  ~SleepTimer() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  SleepTimer(const SleepTimer&) = delete;
  SleepTimer& operator=(const SleepTimer&) = delete;
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

std::wstring Widen(const char* text) {
  std::wstring wide;
  for (; *text; ++text) wide.push_back(static_cast<unsigned char>(*text));  // names are ASCII
  return wide;
}

}  // namespace

ModuleHandle LoadModule(const char* name) {
  // A bare-name LoadLibrary also searches the current directory and PATH, where
  // anyone could plant a driver that would then run inside every caller. Take
  // it from beside this DLL by full path, else from the application's folder
  // or System32, and from nowhere else.
  const std::wstring folder = OwnFolder();
  if (!folder.empty()) {
    const std::wstring beside = folder + Widen(name);
    if (HMODULE module = LoadLibraryExW(beside.c_str(), nullptr,
                                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      return module;
    }
  }
  return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* ResolveSymbol(ModuleHandle module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadModule(ModuleHandle module) { FreeLibrary(static_cast<HMODULE>(module)); }

uint32_t TickMs() { return timeGetTime(); }

uint64_t MonotonicUs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  const auto ticks = static_cast<uint64_t>(now.QuadPart),
             per_second = static_cast<uint64_t>(frequency.QuadPart);
  return ticks / per_second * 1'000'000u + ticks % per_second * 1'000'000u / per_second;
}

int64_t WallClockUs() {
  // FILETIME counts 100 ns from 1601-01-01.
  constexpr int64_t kUnixEpochIn100Ns = 116'444'736'000'000'000;
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const auto ticks = static_cast<int64_t>(uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime);
  return (ticks - kUnixEpochIn100Ns) / 10;
}

void Pause() { Sleep(1); }

bool SleepUntilUs(uint64_t deadline_us) {
  thread_local SleepTimer timer;
  if (timer.handle() == nullptr) return false;
  const uint64_t now_us = MonotonicUs();
  if (deadline_us <= now_us) return true;
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>((deadline_us - now_us) * 10u);  // relative, in 100 ns units
  if (!SetWaitableTimer(timer.handle(), &due, 0, nullptr, nullptr, FALSE)) return false;
  WaitForSingleObject(timer.handle(), INFINITE);
  return true;
}

// The high-resolution timer's precision is the same for every thread.
FineSleeps::FineSleeps() = default;
FineSleeps::~FineSleeps() = default;

}  // namespace kestrane::platform
