// SPDX-License-Identifier: MIT
// The daemon's one clock: CLOCK_MONOTONIC, the clock the library places
// samples on, so that its times and the batches' agree.
#pragma once

#include <chrono>
#include <cstdint>

namespace kestrane::daemon {

inline constexpr uint64_t kUsPerMs = 1000;
inline constexpr double kUsPerSecond = 1e6;

inline uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace kestrane::daemon
