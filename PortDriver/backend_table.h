// SPDX-License-Identifier: MIT
// The backend table: each backend's name, opener and spelling. Which backends
// a platform has is said once, by the file the build takes for it
// (backends_linux.cpp, backends_windows.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "backend.h"

namespace kestrane::driver {

using Opener = std::unique_ptr<PortBackend> (*)(const std::string& argument, OpenError* error);

struct BackendEntry {
  std::string_view prefix;  // a name, or a name ending in ':' that takes an argument
  Opener open;
  std::string_view usage;  // how a user spells it
};

// This platform's backends, in the order users are shown them.
std::span<const BackendEntry> PlatformBackends();
// Said after the list when a name is not in it; may be empty.
std::string_view UnknownBackendNote();

// Openers of the individual backends. `argument` is what follows the
// backend's prefix in the setting.
std::unique_ptr<PortBackend> OpenSimBackend(const std::string& argument, OpenError* error);
std::unique_ptr<PortBackend> OpenIoPortBackend(const std::string& argument, OpenError* error);
std::unique_ptr<PortBackend> OpenI2cDevBackend(const std::string& path, OpenError* error);
std::unique_ptr<PortBackend> OpenPawnIoBackend(const std::string& argument, OpenError* error);

}  // namespace kestrane::driver
