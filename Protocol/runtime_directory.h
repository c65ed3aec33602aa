// SPDX-License-Identifier: MIT
// The folder of this user's own where our programs meet: the shared
// simulated sensor and the daemon's socket live there.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kestrane {

// $XDG_RUNTIME_DIR/kestrane-gsensor; without it, a folder named after the
// user under $TMPDIR or /tmp.
inline std::string UserRuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/kestrane-gsensor";
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  return base + "/kestrane-gsensor-" + std::to_string(geteuid());
}

}  // namespace kestrane
