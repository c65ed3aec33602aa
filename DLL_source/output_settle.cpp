// SPDX-License-Identifier: MIT
#include "output_settle.h"

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "platform.h"

namespace kestrane::settle {

namespace {

using namespace kestrane::adxl345;

// The part's clock may run this far slow of its nominal rate, so its next
// sample may come this much later than one nominal period.
constexpr double kSlowestClock = 1.1;

uint64_t g_settled_at_us = 0;  // a sample made after the last change is there from then on

}  // namespace

void Written(uint8_t reg, uint8_t value, const std::function<int(uint8_t*)>& read_rate) {
  if (reg != kRegDataFormat && reg != kRegBwRate) return;
  uint8_t rate = value;
  if (reg != kRegBwRate && read_rate(&rate) != KESTRANE_OK) return;
  const double period_us = 1e6 / OutputRateHz(rate & kBwRateRateMask);
  g_settled_at_us = platform::MonotonicUs() + static_cast<uint64_t>(period_us * kSlowestClock);
}

void WaitForNewSample() {
  while (platform::MonotonicUs() < g_settled_at_us) platform::Pause();
}

}  // namespace kestrane::settle
