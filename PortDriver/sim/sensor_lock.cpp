// SPDX-License-Identifier: MIT
#include "sensor_lock.h"

#include "process.h"

namespace kestrane::driver {

namespace {
// An access takes about a microsecond: a holder is usually gone within these.
constexpr unsigned kSpins = 200;
}  // namespace

LockResult TakeLock(LockWord& word, Clock& clock, uint64_t limit_ns, const std::function<void()>& pause) {
  const uint64_t mine = process::OwnToken();
  for (unsigned spin = 0; spin < kSpins; ++spin) {
    uint64_t held = 0;
    if (word.compare_exchange_weak(held, mine, std::memory_order_acquire)) return {true, 0};
  }
  const uint64_t deadline = clock.NowNs() + limit_ns;
  for (;;) {
    uint64_t held = 0;
    if (word.compare_exchange_strong(held, mine, std::memory_order_acquire)) return {true, 0};
    // Taken over only while the same ended holder is still written there: of
    // two waiters that both saw it end, one wins.
    if (!process::Alive(held) && word.compare_exchange_strong(held, mine, std::memory_order_acquire)) {
      return {true, 0};
    }
    if (clock.NowNs() >= deadline) return {false, held};
    pause();
  }
}

LockResult TakeLock(LockWord& word, Clock& clock, uint64_t limit_ns) {
  return TakeLock(word, clock, limit_ns, process::Pause);
}

void ReleaseLock(LockWord& word) { word.store(0, std::memory_order_release); }

uint64_t OtherHolder(const LockWord& word) {
  const uint64_t held = word.load(std::memory_order_relaxed);
  if (held == 0 || held == process::OwnToken() || !process::Alive(held)) return 0;
  return held;
}

}  // namespace kestrane::driver
