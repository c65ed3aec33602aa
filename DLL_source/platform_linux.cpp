// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <time.h>

#include "platform.h"

namespace kestrane::platform {

ModuleHandle LoadModule(const char* name) {
  // RTLD_LOCAL keeps the driver's symbols out of the global namespace.
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* ResolveSymbol(ModuleHandle module, const char* name) { return dlsym(module, name); }

void UnloadModule(ModuleHandle module) { dlclose(module); }

uint32_t TickMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

int64_t WallClockUs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void Pause() {
  const timespec one_ms{0, 1'000'000};
  nanosleep(&one_ms, nullptr);  // an early wake-up by a signal is only an earlier poll
}

bool SleepUntilUs(uint64_t deadline_us) {
  const timespec deadline{static_cast<time_t>(deadline_us / 1'000'000u),
                          static_cast<long>(deadline_us % 1'000'000u * 1000u)};
  // Absolute, so time lost to a signal or to scheduling is not slept again.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
  return true;
}

}  // namespace kestrane::platform
