// SPDX-License-Identifier: MIT
// No program here shares a lock of its own around the SMBus.
#include "shared_bus_lock.h"

namespace kestrane::shared_bus_lock {

void Choose(bool /*simulated*/) {}
bool Take(uint32_t /*timeout_ms*/) { return true; }
void Give() {}

}  // namespace kestrane::shared_bus_lock
