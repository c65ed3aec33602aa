// SPDX-License-Identifier: MIT
// The one clock of the daemon and its clients: CLOCK_MONOTONIC, the clock the
// library places samples on, so that their times and the batches' agree.
#pragma once

#include <chrono>
#include <cstdint>

namespace kestrane {

inline constexpr uint64_t kUsPerMs = 1000;
inline constexpr double kUsPerSecond = 1e6;

inline uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace kestrane
