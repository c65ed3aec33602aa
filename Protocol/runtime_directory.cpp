// SPDX-License-Identifier: MIT
#include "runtime_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrane {

namespace {

constexpr mode_t kOwnerOnlyMask = 077;

// Where this user may keep the sensor instead, when the usual place is not theirs.
constexpr const char* kElsewhere =
    "use KESTRANE_SIM_DEVICE=private, or set XDG_RUNTIME_DIR or TMPDIR to a folder of your own";

}  // namespace

std::string PathFailure(const std::string& what, const std::string& path) {
  const int error = errno;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return path + " is a symbolic link: remove it and try again";
  std::string reason = "cannot " + what + " " + path + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM) reason += std::string("; ") + kElsewhere;
  return reason;
}

namespace {

// "0755", as chmod takes it.
std::string Mode(mode_t mode) {
  constexpr mode_t kPermissionBits = 0777;
  char text[8] = {};
  std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode & kPermissionBits));
  return text;
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISREG(mode)) return "a file";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device node";
}

// Another user must not be able to plant the device (a symbolic link, or a
// directory or file of theirs) or read it: refuse anything not ours alone.
}  // namespace

bool OwnedByUsAlone(int fd, bool directory, const std::string& path, std::string* reason) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *reason = PathFailure("inspect", path);
    return false;
  }
  const bool right_type = directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  if (!right_type) {
    *reason = path + " is " + KindOf(st.st_mode) + ", where the simulated sensor keeps its " +
              (directory ? "directory" : "file") + ": remove it and try again";
  } else if (st.st_uid != geteuid()) {
    *reason = path + " belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
              std::to_string(geteuid()) + "): have it removed, or " + kElsewhere;
  } else if ((st.st_mode & kOwnerOnlyMask) != 0) {
    *reason = path + " can be used by other users (mode " + Mode(st.st_mode) + "): remove it and try again";
  } else {
    return true;
  }
  return false;
}

int OpenPrivateDirectory(const std::string& path, std::string* reason) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *reason = PathFailure("create", path);
    return -1;
  }
  const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    *reason = PathFailure("open", path);
    return -1;
  }
  if (OwnedByUsAlone(dir, true, path, reason)) return dir;
  close(dir);
  return -1;
}

}  // namespace kestrane
