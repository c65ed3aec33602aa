// SPDX-License-Identifier: MIT
// The binding to the port-I/O driver library and the guarded port accessors
// through which every transaction reaches the controller.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform.h"

namespace kestrane {

inline constexpr const char* kPortDriverName = KESTRANE_PORT_DRIVER_FILE;

// Every export takes its turn first: one transaction, and one capture call,
// at a time, whichever threads call (ctypes, for one, calls without the GIL).
// The call's sleeps on the bus change the thread's timer setting once, and
// it is put back when the turn ends.
struct Turn {
  std::unique_lock<std::recursive_mutex> lock;
  platform::FineSleeps fine_sleeps;
};
[[nodiscard]] Turn TakeTurn();

// Binds the driver if the bound flag is clear. False: the operation must not go on.
bool EnsureBound();

// Lets the driver and the daemon go (Library_Release).
void Unbind();

// Why the last try to bind the driver failed, for the route; "" when it did not.
const std::string& UnboundWhy();

// KESTRANE_HOST_* bits of the bound controller, learnt when binding.
uint32_t HostFeatures();

// Both re-check the binding first. A skipped read leaves *destination as it was.
bool PortWrite(uint16_t port, uint16_t value);
bool PortRead(uint16_t port, uint16_t* destination);

}  // namespace kestrane
