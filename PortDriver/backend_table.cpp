// SPDX-License-Identifier: MIT
#include "backend_table.h"

#include "selected_sensor.h"

namespace kestrane::driver {

namespace {

// Resolves a backend setting against the platform's table and opens the match. Find is shared by
// the check and the opening, so both accept the same names; a prefix ending in ':' matches
// whatever follows it, others must match in full.
const BackendEntry* Find(const std::string& name) {
  for (const auto& entry : PlatformBackends()) {
    const bool takes_argument = entry.prefix.back() == ':';
    if (takes_argument ? name.starts_with(entry.prefix) : name == entry.prefix) return &entry;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> BackendUsages() {
  std::vector<std::string> usages;
  for (const auto& entry : PlatformBackends()) usages.emplace_back(entry.usage);
  return usages;
}

bool KnownBackend(const std::string& name, std::string* reason) {
  if (Find(name) != nullptr) return true;
  const auto usages = BackendUsages();
  *reason = "unknown backend '" + name + "'; use ";
  // Three usages read "a, b or c", two read "a or b".
  for (size_t i = 0; i < usages.size(); ++i) {
    *reason += (i == 0 ? "" : i + 1 == usages.size() ? " or " : ", ") + usages[i];
  }
  if (!UnknownBackendNote().empty()) *reason += " (" + std::string(UnknownBackendNote()) + ")";
  return false;
}

std::unique_ptr<PortBackend> OpenBackend(const std::string& name, OpenError* error) {
  const std::string chosen = name.empty() ? kDefaultPortDriver : name;
  const BackendEntry* entry = Find(chosen);
  if (entry == nullptr) {
    // Called only for its message, since Find has already failed.
    KnownBackend(chosen, &error->reason);
    return nullptr;
  }
  const bool takes_argument = entry->prefix.back() == ':';
  // "i2c-dev:/dev/i2c-1" passes on "/dev/i2c-1"; a backend without an argument gets an empty
  // string.
  auto backend = entry->open(chosen.substr(takes_argument ? entry->prefix.size() : chosen.size()), error);
  if (!backend) error->reason = chosen + ": " + error->reason;
  return backend;
}

}  // namespace kestrane::driver
