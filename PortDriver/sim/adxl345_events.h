// SPDX-License-Identifier: MIT
// The sensor's own functions, as the datasheet describes them: single and
// double tap, activity, inactivity and free fall, judged on each output
// sample and latched in INT_SOURCE (those INT_ENABLE enables) and
// ACT_TAP_STATUS.
#pragma once

#include <cstdint>
#include <string>

#include "adxl345_state.h"

namespace kestrane::driver {

// Forgets every function's progress: what measuring afresh starts from.
void RestartEvents(EventState& events);

// Judges the sample the part made at `t_ns` from the acceleration `g` it
// felt (offsets included), with the function settings in `regs`.
void DetectEvents(EventState& events, const std::array<uint8_t, 256>& regs, const Acceleration& g,
                  uint64_t t_ns);

// What in event state read from elsewhere the model cannot work with; empty
// when nothing.
std::string UnusableEvents(const EventState& events);

}  // namespace kestrane::driver
