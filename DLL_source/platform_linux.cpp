// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <sys/prctl.h>
#include <time.h>

#include "platform.h"
#include "timer_slack.h"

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

namespace {

// Linux lets a thread's sleep end as late as its timer slack (50 us unless
// the thread asks otherwise): more than half a byte on the bus. The slack is
// set to this for the sleeps and put back after them; a timerfd of its own,
// which the slack does not stretch, costs a second system call on every
// sleep instead (measured: 7.2-7.8 against 5.9-7.4 us of CPU a sleep).

thread_local int t_fine_depth = 0;
// The thread's own slack while the library's is set; kFineTimerSlackNs where its
// own is that fine already (nothing to put back: a thread that sleeps
// through transactions all its life sets it once); 0 while it is not known.
thread_local unsigned long t_own_slack_ns = 0;

void MakeSlackFine() {
  if (t_own_slack_ns != 0) return;
  // A real-time thread reads 0 and sleeps with no slack already.
  const int own = prctl(PR_GET_TIMERSLACK);
  if (own <= static_cast<int>(kFineTimerSlackNs)) {
    t_own_slack_ns = kFineTimerSlackNs;
    return;
  }
  if (prctl(PR_SET_TIMERSLACK, kFineTimerSlackNs) == 0) t_own_slack_ns = static_cast<unsigned long>(own);
}

void PutSlackBack() {
  if (t_own_slack_ns == 0) return;
  if (t_own_slack_ns != kFineTimerSlackNs) prctl(PR_SET_TIMERSLACK, t_own_slack_ns);
  t_own_slack_ns = 0;
}

}  // namespace

bool SleepUntilUs(uint64_t deadline_us) {
  const timespec deadline{static_cast<time_t>(deadline_us / 1'000'000u),
                          static_cast<long>(deadline_us % 1'000'000u * 1000u)};
  MakeSlackFine();
  // Absolute, so time lost to a signal or to scheduling is not slept again.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
  if (t_fine_depth == 0) PutSlackBack();
  return true;
}

FineSleeps::FineSleeps() { ++t_fine_depth; }

FineSleeps::~FineSleeps() {
  if (--t_fine_depth == 0) PutSlackBack();
}

}  // namespace kestrane::platform
