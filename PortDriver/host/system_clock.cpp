// SPDX-License-Identifier: MIT
#include <time.h>

#include "clock.h"

namespace kestrane::driver {

namespace {
class MonotonicClock : public Clock {
 public:
  uint64_t NowNs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
  }
};
}  // namespace

Clock& SystemClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace kestrane::driver
