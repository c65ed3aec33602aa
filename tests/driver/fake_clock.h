// SPDX-License-Identifier: MIT
#pragma once

#include "clock.h"

// Time stands still until a test advances it or sets now_ns.
class FakeClock : public kestrane::driver::Clock {
 public:
  uint64_t NowNs() override { return now_ns; }
  void AdvanceUs(uint64_t us) { now_ns += us * 1000; }
  uint64_t now_ns = 1'000'000'000;
};
