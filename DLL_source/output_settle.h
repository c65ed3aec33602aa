// SPDX-License-Identifier: MIT
// After a write that changes how the sensor converts its samples
// (DATA_FORMAT), its data registers hold a sample made the old way until the
// next one, which a reader would scale by the new format: reads of the axes
// wait for that next sample, while the sensor measures, up to 25 ms. No
// transaction is added: the rate comes from what this process wrote or read.
#pragma once

#include <cstdint>

namespace kestrane::settle {

// After a successful write of `reg`, or a read of it.
void Written(uint8_t reg, uint8_t value);
void Read(uint8_t reg, uint8_t value);

// Waits until a sample made after the last format change is in the data registers.
void WaitForNewSample();

}  // namespace kestrane::settle
