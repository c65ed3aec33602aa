// SPDX-License-Identifier: MIT
// Nanoseconds from a monotonic clock: a seam, so tests can move time by hand.
#pragma once

#include <cstdint>

namespace kestrane::driver {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowNs() = 0;
};

Clock& SystemClock();

}  // namespace kestrane::driver
