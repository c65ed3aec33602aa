// SPDX-License-Identifier: MIT
#include "output_settle.h"

#include <algorithm>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "platform.h"

namespace kestrane::settle {

namespace {

using namespace kestrane::adxl345;

// The part's clock may run this far slow of its nominal rate, so its next
// sample may come this much later than one nominal period.
constexpr double kSlowestClock = 1.1;
// The longest a read waits: a period and a tenth at 50 Hz and faster (the
// default rate is 100 Hz). At the slowest rates (a sample every 10 s) a read
// must not hang a program's window that long; there the first reading after
// a change may still be the older sample.
constexpr uint64_t kMostWaitUs = 25'000;

uint64_t g_settled_at_us = 0;  // a sample made after the last change is there from then on
bool g_measuring = true;       // as far as this process's writes tell; no sample comes in standby

}  // namespace

void Written(uint8_t reg, uint8_t value, const std::function<int(uint8_t*)>& read_rate) {
  if (reg == kRegPowerCtl) g_measuring = (value & kPowerCtlMeasure) != 0;
  // A rate change leaves the held sample in its format; a format change does not.
  if (reg != kRegDataFormat || !g_measuring) return;
  uint8_t rate = 0;
  if (read_rate(&rate) != KESTRANE_OK) return;
  const double period_us = 1e6 / OutputRateHz(rate & kBwRateRateMask);
  g_settled_at_us =
      platform::MonotonicUs() + std::min(static_cast<uint64_t>(period_us * kSlowestClock), kMostWaitUs);
}

void WaitForNewSample() {
  while (platform::MonotonicUs() < g_settled_at_us) platform::Pause();
}

}  // namespace kestrane::settle
