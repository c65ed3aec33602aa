// SPDX-License-Identifier: MIT
// One driver file, whose backend the driver itself chooses.
#include "port_driver_file.h"

namespace kestrane::port_driver_file {

const char* Name() { return KESTRANE_PORT_DRIVER_FILE; }
bool OursOnHardware() { return false; }
std::string Advice() { return {}; }

}  // namespace kestrane::port_driver_file
