// SPDX-License-Identifier: MIT
// The lock other programs on this machine take around their own SMBus
// transactions, which ours must take as well. On Windows it is the global
// mutex the hardware-monitoring tools share; elsewhere there is none (there
// the controller's INUSE_STS semaphore is what others honour, smbus_host.cpp).
#pragma once

#include <cstdint>

namespace kestrane::shared_bus_lock {

// Decided at binding: KESTRANE_SMBUS_MUTEX=on takes it, =off never; unset,
// it is taken with any port driver but our simulation.
void Choose(bool simulated);
// For one transaction, waiting at most `timeout_ms`: false when another
// program held it all that time (or it cannot be had at all).
bool Take(uint32_t timeout_ms);
void Give();

}  // namespace kestrane::shared_bus_lock
