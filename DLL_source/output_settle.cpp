// SPDX-License-Identifier: MIT
#include "output_settle.h"

#include <algorithm>
#include <optional>

#include "adxl345.h"
#include "platform.h"

namespace kestrane::settle {

namespace {

using namespace kestrane::adxl345;

// The part's clock may run this far slow of its nominal rate, so its next
// sample may come this much later than one nominal period.
constexpr double kSlowestClock = 1.1;
// The longest a read waits, and all it waits where the rate is not known: a
// period and a tenth at 50 Hz and faster (the default rate is 100 Hz). At the
// slowest rates (a sample every 10 s) a read must not hang a program's window
// that long; there the first reading after a change may still be the older one.
constexpr uint64_t kMostWaitUs = 25'000;
// The wait is made of the platform's pauses (a millisecond each), counted, so
// it ends even on a clock that does not move.
constexpr int kMostPauses = 25;

uint64_t g_settled_at_us = 0;   // a sample made after the last change is there from then on
bool g_measuring = true;        // as far as this process's writes tell; no sample comes in standby
std::optional<uint8_t> g_rate;  // BW_RATE, as this process last wrote or read it

}  // namespace

void Written(uint8_t reg, uint8_t value) {
  if (reg == kRegPowerCtl) g_measuring = (value & kPowerCtlMeasure) != 0;
  if (reg == kRegBwRate) g_rate = value;
  // A rate change leaves the held sample in its format; a format change does not.
  if (reg != kRegDataFormat || !g_measuring) return;
  uint64_t wait_us = kMostWaitUs;
  if (g_rate)
    wait_us = std::min(wait_us,
                       static_cast<uint64_t>(1e6 / OutputRateHz(*g_rate & kBwRateRateMask) * kSlowestClock));
  g_settled_at_us = platform::MonotonicUs() + wait_us;
}

void Read(uint8_t reg, uint8_t value) {
  if (reg == kRegBwRate) g_rate = value;
}

void WaitForNewSample() {
  for (int pauses = 0; pauses < kMostPauses && platform::MonotonicUs() < g_settled_at_us; ++pauses)
    platform::Pause();
}

}  // namespace kestrane::settle
