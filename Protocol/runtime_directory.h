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

#ifndef _WIN32
// What went wrong with `path` (the errno of the call that failed on it), and
// what to do about it.
std::string PathFailure(const std::string& what, const std::string& path);

// Another user must not be able to plant what is ours (a symbolic link, or a
// directory or file of theirs) or read it: false with `reason` for anything
// not of this user's alone, or not a directory (a file) as `directory` says.
bool OwnedByUsAlone(int fd, bool directory, const std::string& path, std::string* reason);

// Makes `path` (mode 0700) or opens it as it is: an open descriptor, or -1
// with `reason` saying why and what to do (a symbolic link, another user's
// folder, one others may use).
int OpenPrivateDirectory(const std::string& path, std::string* reason);
#endif

}  // namespace kestrane
