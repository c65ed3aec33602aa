// SPDX-License-Identifier: MIT
// What the rest of the library asks of the capture engine.
#pragma once

#include <cstdint>

namespace kestrane::capture {

// Stops a running capture and puts its registers back, as far as the bus
// allows; nothing when none runs.
void End();

// The latched event bits the running capture's reads of INT_SOURCE cleared
// and nobody has seen yet; they are handed over once.
uint8_t TakeEvents();

}  // namespace kestrane::capture
