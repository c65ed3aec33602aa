// SPDX-License-Identifier: MIT
// The few operating-system services the library needs: loading the port driver,
// clocks and sleeps. The shared library links platform_linux.cpp or
// platform_windows.cpp; the tests link a fake with the same functions.
#pragma once

#include <cstdint>

namespace kestrane::platform {

using ModuleHandle = void*;

// Loads the library of that file name from the places the platform trusts
// (never the current directory); null on failure.
ModuleHandle LoadModule(const char* name);
// Address of an exported symbol; null when it does not exist.
void* ResolveSymbol(ModuleHandle module, const char* name);
void UnloadModule(ModuleHandle module);

// Milliseconds from a monotonic clock, wrapping at 2^32.
uint32_t TickMs();

// Microseconds from a monotonic clock: a capture places its samples in time
// finer than a millisecond tick could (at 800 Hz one sample lasts 1.25 ms).
uint64_t MonotonicUs();

// Microseconds since 1970-01-01 UTC from the system's wall clock, which an
// administrator or NTP may step.
int64_t WallClockUs();

// A short sleep (about a millisecond) between polls of a controller that is
// taking far longer than it should, so the wait does not burn a core.
void Pause();

// Sleeps until `deadline_us` on MonotonicUs's clock, as finely as the platform
// can whatever the calling thread's own timer settings (a signal may end it
// sooner). False, at once, where it has no sleep finer than a millisecond:
// the caller polls instead.
bool SleepUntilUs(uint64_t deadline_us);

// While one lives on a thread, a setting SleepUntilUs changes on that thread
// to sleep finely stays changed, and the outermost puts it back: a library
// call that sleeps many times pays for the change once. With none alive,
// each sleep puts it back itself. The caller never sees it changed.
class FineSleeps {
 public:
  FineSleeps();
  ~FineSleeps();  // NOLINT(performance-trivially-destructible): Windows' is, Linux's puts the slack back
  FineSleeps(const FineSleeps&) = delete;
  FineSleeps& operator=(const FineSleeps&) = delete;
};

}  // namespace kestrane::platform
