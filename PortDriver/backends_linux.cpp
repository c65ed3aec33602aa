// SPDX-License-Identifier: MIT
// Linux reaches the real controller through its I/O ports or the kernel's
// i2c-dev.
#include "backend_table.h"

namespace kestrane::driver {

namespace {

constexpr BackendEntry kBackends[] = {
    {"sim", OpenSimBackend, "sim"},
    {"ioport", OpenIoPortBackend, "ioport"},
    {"i2c-dev:", OpenI2cDevBackend, "i2c-dev:/dev/i2c-N"},
};

}  // namespace

std::span<const BackendEntry> PlatformBackends() { return kBackends; }
std::string_view UnknownBackendNote() { return {}; }

}  // namespace kestrane::driver
