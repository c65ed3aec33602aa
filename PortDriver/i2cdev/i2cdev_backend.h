// SPDX-License-Identifier: MIT
// Opening the "i2c-dev:/dev/i2c-N" backend, split so tests can check the
// setting and the adapter's answers without a real node.
#pragma once

#include <memory>
#include <string>

#include "backend.h"
#include "kernel_i2c.h"

namespace kestrane::driver {

// "/dev/i2c-" followed by digits, nothing else.
bool ValidI2cDevPath(const std::string& path);

// Checks the adapter (SMBus byte-data and word-data functions, no kernel
// driver on the sensor's address) and puts the host register model in front.
std::unique_ptr<PortBackend> OpenI2cDevOn(std::unique_ptr<KernelI2c> kernel, const std::string& path,
                                          OpenError* error);

}  // namespace kestrane::driver
