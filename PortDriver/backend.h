// SPDX-License-Identifier: MIT
// The narrow interface every backend of the port driver implements, and the
// table that picks one by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::driver {

class PortBackend {
 public:
  virtual ~PortBackend() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // What the controller can do (piix4::kFeature* bits) and why the backend
  // says so, in a few words; false when it cannot tell.
  virtual bool HostFeatures(uint32_t* /*features*/, std::string* /*why*/) { return false; }
};

// Why a backend could not open: one line for the user, naming cause and fix.
struct OpenError {
  std::string reason;
};

// Opens the backend named by a KESTRANE_PORT_DRIVER value (empty means "sim").
// Returns null and fills `error` when it cannot.
std::unique_ptr<PortBackend> OpenBackend(const std::string& name, OpenError* error);

// The backends this build has, as a user spells them: "sim", "ioport",
// "i2c-dev:/dev/i2c-N" (a name ending in ':' takes what follows as argument).
std::vector<std::string> BackendUsages();
// Whether this build has the backend `name` names; if not, `reason` says
// which it has.
bool KnownBackend(const std::string& name, std::string* reason);

}  // namespace kestrane::driver
