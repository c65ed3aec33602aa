// SPDX-License-Identifier: MIT
#include "ioports_check.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace kestrane::driver {

namespace {

// Finds which driver, if any, claims ports in a given range by scanning the text of /proc/ioports
// line by line. Entries that merely contain others, such as bus windows and PCI device resources,
// are passed over so that a driver nested inside them is still found.
bool IsPciDeviceAddress(std::string_view name) {
  // dddd:bb:dd.f
  if (name.size() != 12 || name[4] != ':' || name[7] != ':' || name[10] != '.') return false;
  // The indexes leave out 4, 7 and 10, the separators checked above.
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u}) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

bool IsContainer(std::string_view name) { return name.starts_with("PCI Bus ") || IsPciDeviceAddress(name); }

}  // namespace

std::optional<std::string> PortHolder(std::string_view proc_ioports, uint16_t first, uint16_t last) {
  std::istringstream lines{std::string(proc_ioports)};
  for (std::string line; std::getline(lines, line);) {
    // "    e000-e01f : i801_smbus"
    unsigned long start = 0, end = 0;
    char name[128] = {};
    if (std::sscanf(line.c_str(), " %lx-%lx : %127[^\n]", &start, &end, name) != 3) continue;
    // Both ends are inclusive: e000-e01f overlaps e000-e007, while e008-e00f starts past the last
    // port and is skipped.
    if (end < first || start > last) continue;
    std::string holder = name;
    holder.erase(holder.find_last_not_of(' ') + 1);
    if (!IsContainer(holder)) return holder;
  }
  return std::nullopt;
}

}  // namespace kestrane::driver
