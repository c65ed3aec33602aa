// SPDX-License-Identifier: MIT
// Which PCI function owns the SMBus host registers at an I/O base, and whether
// it has the I2C block read, from the functions' configuration space as sysfs
// shows it: the base is read from the registers themselves, not from the
// kernel's record of them, which firmware or a tool may have moved since boot.
#pragma once

#include <cstdint>
#include <string>

namespace kestrane::driver {

struct SmbusHostIdentity {
  bool i2c_block_read = false;
  std::string why;  // "Intel ICH/PCH SMBus 8086:a123 at 0000:00:1f.4", "PIIX4 at 0000:00:07.3", ...
};

// Looks through the functions under `pci_devices` (/sys/bus/pci/devices).
// Anything but an Intel ICH5-or-later SMBus function at `base` says no.
SmbusHostIdentity IdentifySmbusHost(const std::string& pci_devices, uint16_t base);

}  // namespace kestrane::driver
