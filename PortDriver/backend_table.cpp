// SPDX-License-Identifier: MIT
#include "backend_table.h"

#include <iterator>
#include <string_view>

namespace kestrane::driver {

namespace {

using Opener = std::unique_ptr<PortBackend> (*)(const std::string& argument, OpenError* error);

struct BackendEntry {
  std::string_view prefix;  // a name, or a name ending in ':' that takes an argument
  Opener open;
  std::string_view usage;  // how a user spells it
};

// Real hardware on Windows goes through the third-party inpoutx64.dll, so the
// Windows build of this driver offers the simulation only.
constexpr BackendEntry kBackends[] = {
    {"sim", OpenSimBackend, "sim"},
#ifdef __linux__
    {"ioport", OpenIoPortBackend, "ioport"},
    {"i2c-dev:", OpenI2cDevBackend, "i2c-dev:/dev/i2c-N"},
#endif
};

// "sim, ioport or i2c-dev:/dev/i2c-N"
std::string BackendNames() {
  std::string names;
  const size_t count = std::size(kBackends);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) names += i + 1 == count ? " or " : ", ";
    names += kBackends[i].usage;
  }
  return names;
}

}  // namespace

std::vector<std::string> BackendUsages() {
  std::vector<std::string> usages;
  for (const auto& entry : kBackends) usages.emplace_back(entry.usage);
  return usages;
}

std::unique_ptr<PortBackend> OpenBackend(const std::string& name, OpenError* error) {
  const std::string chosen = name.empty() ? "sim" : name;
  for (const auto& entry : kBackends) {
    const bool takes_argument = entry.prefix.back() == ':';
    if (takes_argument ? chosen.starts_with(entry.prefix) : chosen == entry.prefix) {
      auto backend = entry.open(chosen.substr(takes_argument ? entry.prefix.size() : chosen.size()), error);
      if (!backend) error->reason = chosen + ": " + error->reason;
      return backend;
    }
  }
  error->reason = "unknown backend '" + chosen + "'; use " + BackendNames();
#ifdef _WIN32
  error->reason += " (this inpoutx64.dll is the simulation; real ports need the real inpoutx64.dll)";
#endif
  return nullptr;
}

}  // namespace kestrane::driver
