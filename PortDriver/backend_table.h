// SPDX-License-Identifier: MIT
// Openers of the individual backends, as listed in the backend table.
#pragma once

#include "backend.h"

namespace kestrane::driver {

// `argument` is what follows the backend's prefix in the setting.
std::unique_ptr<PortBackend> OpenSimBackend(const std::string& argument, OpenError* error);
std::unique_ptr<PortBackend> OpenIoPortBackend(const std::string& argument, OpenError* error);
std::unique_ptr<PortBackend> OpenI2cDevBackend(const std::string& path, OpenError* error);

}  // namespace kestrane::driver
