// SPDX-License-Identifier: MIT
#include <string_view>

#include "pawnio_install.h"
#include "port_driver_file.h"
#include "selected_sensor.h"

namespace kestrane::port_driver_file {

namespace {
constexpr std::string_view kPawnIoBackend = "pawnio";
bool PawnIoAsked() { return SelectedPortDriver() == kPawnIoBackend; }
}  // namespace

const char* Name() { return PawnIoAsked() ? KESTRANE_PAWNIO_DRIVER_FILE : KESTRANE_PORT_DRIVER_FILE; }
bool OursOnHardware() { return PawnIoAsked(); }

// Where Windows refuses InpOut's driver, PawnIO may be there already.
std::string Advice() {
  if (PawnIoAsked() || pawnio_install::Folder().empty()) return {};
  return " (PawnIO is installed: KESTRANE_PORT_DRIVER=pawnio reaches the controller through it)";
}

}  // namespace kestrane::port_driver_file
