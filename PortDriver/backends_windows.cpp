// SPDX-License-Identifier: MIT
// Windows reaches the real controller through PawnIO's signed SMBus modules
// (or the third-party inpoutx64.dll, which replaces this driver altogether).
#include "backend_table.h"

namespace kestrane::driver {

namespace {

constexpr BackendEntry kBackends[] = {
    {"sim", OpenSimBackend, "sim"},
    {"pawnio", OpenPawnIoBackend, "pawnio"},
};

}  // namespace

std::span<const BackendEntry> PlatformBackends() { return kBackends; }
std::string_view UnknownBackendNote() {
  return "for ports through InpOut, the third-party inpoutx64.dll takes this driver's place";
}

}  // namespace kestrane::driver
