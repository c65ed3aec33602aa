// SPDX-License-Identifier: MIT
#include "pci_smbus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace kestrane::driver {

namespace {

namespace fs = std::filesystem;

// Identifies the SMBus controller at a given I/O base by walking the PCI device folders of sysfs
// and reading each one's ID files and raw configuration bytes. A function matches either as an
// SMBus-class device whose BAR4 holds the base, or as the PIIX4 power-management function whose
// own base register does. The first match decides the answer; with no match the result says no and
// gives the reason.
constexpr uint16_t kIntel = 0x8086;
constexpr uint32_t kSmbusClass = 0x0C05;  // serial bus controller, SMBus
// ICH/PCH: the I/O base in BAR4.
constexpr size_t kBar4Offset = 0x20;
constexpr uint32_t kIoBar = 0x1;
constexpr uint32_t kIchBaseMask = 0xFFE0;
// PIIX4's power-management function holds the SMBus base at 0x90.
constexpr uint16_t kPiix4PowerManagement = 0x7113;
constexpr size_t kPiix4BaseOffset = 0x90;
constexpr uint32_t kPiix4BaseMask = 0xFFF0;
// Intel SMBus functions without the I2C block read: ICH, ICH0, ICH2, ICH3 and
// ICH4. Every later ICH and PCH SMBus function has it.
constexpr std::array<uint16_t, 5> kBeforeIch5 = {0x2413, 0x2423, 0x2443, 0x2483, 0x24C3};

// Parses a sysfs text file such as "0x8086"; the hex stream accepts the 0x prefix. A missing or
// malformed file gives nothing, and the walk then skips that function.
std::optional<uint32_t> HexFile(const fs::path& path) {
  std::ifstream file(path);
  unsigned long value = 0;
  if (!(file >> std::hex >> value)) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::vector<uint8_t> Config(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Gives nothing when the configuration read ends before offset + 4, so a short or unreadable file
// cannot cause an access past the vector's end.
std::optional<uint32_t> Dword(const std::vector<uint8_t>& config, size_t offset) {
  if (config.size() < offset + 4) return std::nullopt;
  // Configuration space is little-endian: bytes 01 E0 00 00 give 0x0000E001. The top byte is
  // widened to unsigned before the shift, so a value of 0x80 or more does not land in the sign bit
  // of an int.
  return config[offset] | (config[offset + 1] << 8) | (config[offset + 2] << 16) |
         (static_cast<uint32_t>(config[offset + 3]) << 24);
}

std::string Id(uint32_t vendor, uint32_t device) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vendor, device);
  return text;
}

}  // namespace

SmbusHostIdentity IdentifySmbusHost(const std::string& pci_devices, uint16_t base) {
  std::error_code error;
  // The error-code overload turns a missing folder into an empty walk instead of an exception.
  for (const auto& entry : fs::directory_iterator(pci_devices, error)) {
    const fs::path& dir = entry.path();
    const auto vendor = HexFile(dir / "vendor");
    const auto device = HexFile(dir / "device");
    const auto pci_class = HexFile(dir / "class");
    if (!vendor || !device || !pci_class) continue;
    const std::vector<uint8_t> config = Config(dir / "config");
    const std::string where = " at " + dir.filename().string();
    // The class file holds three bytes, the lowest being the programming interface: 0x0C0500 >> 8
    // is 0x0C05.
    if ((*pci_class >> 8) == kSmbusClass) {
      const auto bar4 = Dword(config, kBar4Offset);
      // The low bit marks an I/O-space BAR and the mask removes it: 0xE001 becomes 0xE000, which
      // is then compared with the base.
      if (!bar4 || (*bar4 & kIoBar) == 0 || (*bar4 & kIchBaseMask) != base) continue;
      const std::string what = "SMBus " + Id(*vendor, *device) + where;
      if (*vendor != kIntel) return {false, what + ", not an Intel ICH"};
      if (std::find(kBeforeIch5.begin(), kBeforeIch5.end(), *device) != kBeforeIch5.end()) {
        return {false, "Intel " + what + ", older than ICH5"};
      }
      return {true, "Intel ICH/PCH " + what};
    }
    if (*vendor == kIntel && *device == kPiix4PowerManagement) {
      const auto smbus_base = Dword(config, kPiix4BaseOffset);
      if (smbus_base && (*smbus_base & kPiix4BaseMask) == base) return {false, "PIIX4" + where};
    }
  }
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", base);
  return {false, std::string("no PCI SMBus function found with its I/O base at ") + text};
}

}  // namespace kestrane::driver
