#include <array>
#include <string_view>

#include "backend_table.h"

namespace kestrane::driver {

namespace {

using Opener = std::unique_ptr<PortBackend> (*)(const std::string& argument, OpenError* error);

struct BackendEntry {
  std::string_view prefix;  // a name, or a name ending in ':' that takes an argument
  Opener open;
};

constexpr std::array<BackendEntry, 3> kBackends{{
    {"sim", OpenSimBackend},
    {"ioport", OpenIoPortBackend},
    {"i2c-dev:", OpenI2cDevBackend},
}};

}  // namespace

std::unique_ptr<PortBackend> OpenBackend(const std::string& name, OpenError* error) {
  const std::string chosen = name.empty() ? "sim" : name;
  for (const auto& entry : kBackends) {
    const bool takes_argument = entry.prefix.back() == ':';
    if (takes_argument ? chosen.starts_with(entry.prefix) : chosen == entry.prefix) {
      auto backend = entry.open(chosen.substr(takes_argument ? entry.prefix.size() : chosen.size()),
                                error);
      if (!backend) error->reason = chosen + ": " + error->reason;
      return backend;
    }
  }
  error->reason = "unknown backend '" + chosen + "'; use sim, ioport or i2c-dev:/dev/i2c-N";
  return nullptr;
}

}  // namespace kestrane::driver
