// SPDX-License-Identifier: MIT
#include <chrono>

#include "clock.h"

namespace kestrane::driver {

namespace {
// Reads steady_clock, which never runs backwards, as nanoseconds; its starting point is
// unspecified, so only differences between readings carry meaning.
class MonotonicClock : public Clock {
 public:
  uint64_t NowNs() override {
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_start).count());
  }
};
}  // namespace

Clock& SystemClock() {
  // Built at the first call and shared by all callers.
  static MonotonicClock clock;
  return clock;
}

}  // namespace kestrane::driver
