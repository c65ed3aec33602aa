// SPDX-License-Identifier: MIT
// Real hardware on Windows goes through the third-party inpoutx64.dll, so the
// Windows build of this driver offers the simulation only.
#include "backend_table.h"

namespace kestrane::driver {

namespace {

constexpr BackendEntry kBackends[] = {
    {"sim", OpenSimBackend, "sim"},
};

}  // namespace

std::span<const BackendEntry> PlatformBackends() { return kBackends; }
std::string_view UnknownBackendNote() {
  return "this inpoutx64.dll is the simulation; real ports need the real inpoutx64.dll";
}

}  // namespace kestrane::driver
