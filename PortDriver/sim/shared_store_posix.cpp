// SPDX-License-Identifier: MIT
// The shared device on Linux: a file in $XDG_RUNTIME_DIR/kestrane-gsensor
// (or, without it, in a directory of the user's own under $TMPDIR or /tmp),
// mapped by every process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "device_store.h"
#include "runtime_directory.h"
#include "shared_layout.h"
#include "shared_store.h"

namespace kestrane::driver {

namespace {

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

SharedLayout* Map(int fd) {
  void* view = mmap(nullptr, sizeof(SharedLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return view == MAP_FAILED ? nullptr : static_cast<SharedLayout*>(view);
}

// The file's blocks are taken before it is mapped: a mapping of a file that
// the file system cannot fill (a full tmpfs) kills the process at its first
// write instead of failing here.
bool Reserve(int fd, const std::string& path, std::string* reason) {
  const int error = posix_fallocate(fd, 0, sizeof(SharedLayout));
  if (error == 0) return true;
  *reason = "cannot reserve space for " + path + ": " + std::strerror(error);
  return false;
}

class PosixSharedStore : public SharedStore {
 public:
  PosixSharedStore(int fd, SharedLayout* layout, const std::string& path)
      : SharedStore(layout, path), fd_(fd) {}
  ~PosixSharedStore() override {
    munmap(layout(), sizeof(SharedLayout));
    close(fd_);
  }
  PosixSharedStore(const PosixSharedStore&) = delete;
  PosixSharedStore& operator=(const PosixSharedStore&) = delete;

 protected:
  // A file cut short under the mapping would kill this process at the next
  // touch of the pages it lost. (Asking for the end is the cheapest way to
  // learn the size: one light system call per access.)
  bool MappingUsable(std::string* why) override {
    const off_t end = lseek(fd_, 0, SEEK_END);
    if (end >= 0 && static_cast<uint64_t>(end) >= sizeof(SharedLayout)) return true;
    *why = "was cut short while in use";
    return false;
  }

 private:
  int fd_;
};

struct Mapped {
  int fd = -1;
  SharedLayout* layout = nullptr;
};

// A fresh device under a temporary name, renamed into place once complete, so
// no process ever maps a half-made one and one of another version is replaced
// without being touched by whoever still has it mapped.
Mapped Create(int dir, const std::string& dir_path, const std::string& name, std::string* reason) {
  const std::string temporary = "new-" + name;
  const std::string path = dir_path + "/" + temporary;
  unlinkat(dir, temporary.c_str(), 0);  // left by a process killed while creating
  Fd file(openat(dir, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    *reason = PathFailure("create", path);
    return {};
  }
  if (!Reserve(file.get(), path, reason)) {
    unlinkat(dir, temporary.c_str(), 0);
    return {};
  }
  SharedLayout* layout = Map(file.get());
  if (layout == nullptr) {
    *reason = PathFailure("map", path);
    return {};
  }
  Initialise(*layout);
  if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    *reason = PathFailure("rename into place", path);
    munmap(layout, sizeof(SharedLayout));
    return {};
  }
  return {file.release(), layout};
}

// The existing device if it is ours, of this version and sound; nothing
// otherwise, with `reason` set only when it must not be replaced.
Mapped OpenExisting(int dir, const std::string& path, const std::string& name, std::string* reason) {
  Fd file(openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno != ENOENT) *reason = PathFailure("open", path);
    return {};
  }
  if (!OwnedByUsAlone(file.get(), false, path, reason)) return {};
  struct stat st {};
  fstat(file.get(), &st);
  if (static_cast<uint64_t>(st.st_size) != sizeof(SharedLayout)) return {};
  if (!Reserve(file.get(), path, reason)) return {};
  SharedLayout* layout = Map(file.get());
  if (layout == nullptr) {
    *reason = PathFailure("map", path);
    return {};
  }
  std::string why;
  if (IsCurrent(*layout, sizeof(SharedLayout), &why)) return {file.release(), layout};
  Report(path + " " + why + "; it is replaced by a sensor at power-on");
  munmap(layout, sizeof(SharedLayout));
  return {};
}

}  // namespace

std::unique_ptr<DeviceStore> OpenSharedStore(const std::string& device_name, std::string* reason) {
  const std::string dir_path = UserRuntimeDirectory();
  const Fd dir(OpenPrivateDirectory(dir_path, reason));
  if (dir.get() < 0) return nullptr;
  // Opening and replacing are serialised; the kernel drops this lock for a
  // process that dies holding it.
  if (flock(dir.get(), LOCK_EX) != 0) {
    *reason = PathFailure("lock", dir_path);
    return nullptr;
  }
  const std::string name = SharedObjectName(device_name);
  const std::string path = dir_path + "/" + name;
  reason->clear();
  Mapped device = OpenExisting(dir.get(), path, name, reason);
  if (device.layout == nullptr && reason->empty()) device = Create(dir.get(), dir_path, name, reason);
  flock(dir.get(), LOCK_UN);
  if (device.layout == nullptr) return nullptr;
  return std::make_unique<PosixSharedStore>(device.fd, device.layout, path);
}

}  // namespace kestrane::driver
