// SPDX-License-Identifier: MIT
// What the rest of the library asks of the capture engine.
#pragma once

namespace kestrane::capture {

// Stops a running capture and puts its registers back, as far as the bus
// allows; nothing when none runs.
void End();

}  // namespace kestrane::capture
