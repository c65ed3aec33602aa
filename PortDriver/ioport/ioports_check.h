// SPDX-License-Identifier: MIT
// Who else holds the controller's I/O ports, from the text of /proc/ioports.
// Two masters on one SMBus host corrupt each other's transactions, so a port
// range claimed by a kernel driver (i801_smbus, piix4_smbus, an ACPI region)
// keeps the ioport backend closed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::driver {

// The name of the first claim overlapping [first, last] that belongs to a
// driver, or nothing. Bus windows ("PCI Bus 0000:00") and bare PCI device
// resources ("0000:00:1f.4") are containers, not drivers.
std::optional<std::string> PortHolder(std::string_view proc_ioports, uint16_t first, uint16_t last);

}  // namespace kestrane::driver
