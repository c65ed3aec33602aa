// SPDX-License-Identifier: MIT
// After a write that changes how the sensor converts its samples
// (DATA_FORMAT), its data registers hold a sample made the old way until the
// next one, which a reader would scale by the new format: reads of the axes
// wait for that next sample, while the sensor measures, up to 25 ms.
#pragma once

#include <cstdint>
#include <functional>

namespace kestrane::settle {

// After a successful write of `reg`; `read_rate` reads BW_RATE, whose
// period the wait lasts.
void Written(uint8_t reg, uint8_t value, const std::function<int(uint8_t*)>& read_rate);

// Waits until a sample made after the last such write is in the data registers.
void WaitForNewSample();

}  // namespace kestrane::settle
