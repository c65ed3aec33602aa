// SPDX-License-Identifier: MIT
// The lock between the processes that share one simulated sensor: a word in
// the shared mapping that holds the holder's process token. A holder that has
// ended, whether or not the system saw it die (a killed process, a file copied
// or kept over a power loss), is taken over; a live one that keeps it past a
// limit (a program stopped with Ctrl-Z) makes the waiter give up, never hang.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "clock.h"

namespace kestrane::driver {

using LockWord = std::atomic<uint64_t>;  // 0: free; else the holder's process::OwnToken
static_assert(LockWord::is_always_lock_free, "the word is shared between processes");

struct LockResult {
  bool taken = false;
  uint64_t holder = 0;  // when not taken: the live process that kept it
};

// Takes `word` for this process within `limit_ns` of `clock`, pausing with
// `pause` between tries once a short spin has not got it.
LockResult TakeLock(LockWord& word, Clock& clock, uint64_t limit_ns, const std::function<void()>& pause);
LockResult TakeLock(LockWord& word, Clock& clock, uint64_t limit_ns);
void ReleaseLock(LockWord& word);

// The live process other than this one that holds `word` now; 0 if none.
uint64_t OtherHolder(const LockWord& word);

}  // namespace kestrane::driver
