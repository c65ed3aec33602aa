// SPDX-License-Identifier: MIT
// A folder only this user can use (POSIX), for the shared sensor and the
// daemon's socket alike.
#pragma once

#include <string>

namespace kestrane::driver {

// Makes `path` (mode 0700) or opens it as it is: an open descriptor, or -1
// with `reason` saying why and what to do (a symbolic link, another user's
// folder, one others may use).
int OpenPrivateDirectory(const std::string& path, std::string* reason);

}  // namespace kestrane::driver
