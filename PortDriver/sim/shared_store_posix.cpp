// SPDX-License-Identifier: MIT
// The shared device on Linux: a file in $XDG_RUNTIME_DIR/kestrane-gsensor
// (or, without it, in a directory of the user's own under $TMPDIR or /tmp),
// mapped by every process, with a robust process-shared mutex inside it.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "device_store.h"
#include "shared_layout.h"

namespace kestrane::driver {

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(SharedLayout::lock));
constexpr mode_t kOwnerOnlyMask = 077;

std::string Failed(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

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

// Another user must not be able to plant the device (a symbolic link, or a
// directory or file of theirs) or read it: refuse anything not ours alone.
bool OwnedByUsAlone(int fd, bool directory, const std::string& path, std::string* reason) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *reason = Failed("inspect", path);
    return false;
  }
  const bool right_type = directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  if (right_type && st.st_uid == geteuid() && (st.st_mode & kOwnerOnlyMask) == 0) return true;
  *reason = path + " is not a " + (directory ? "directory" : "file") +
            " of this user's that only this user can use (mode 0" + std::to_string((st.st_mode >> 6) & 7) +
            std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) + ", owner " +
            std::to_string(st.st_uid) + "); remove it and try again";
  return false;
}

std::string DeviceDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/kestrane-gsensor";
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  return base + "/kestrane-gsensor-" + std::to_string(geteuid());
}

int OpenDeviceDirectory(const std::string& path, std::string* reason) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *reason = Failed("create", path);
    return -1;
  }
  Fd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    *reason = Failed("open", path);
    return -1;
  }
  return OwnedByUsAlone(dir.get(), true, path, reason) ? dir.release() : -1;
}

SharedLayout* Map(int fd) {
  void* view = mmap(nullptr, sizeof(SharedLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return view == MAP_FAILED ? nullptr : static_cast<SharedLayout*>(view);
}

bool InitialiseLock(SharedLayout& layout) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  // A process killed while holding it must not wedge the others.
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  const bool ok = pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(layout.lock), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

class PosixSharedStore : public DeviceStore {
 public:
  explicit PosixSharedStore(SharedLayout* layout) : layout_(layout) {}
  ~PosixSharedStore() override { munmap(layout_, sizeof(SharedLayout)); }
  PosixSharedStore(const PosixSharedStore&) = delete;
  PosixSharedStore& operator=(const PosixSharedStore&) = delete;

  void Access(const std::function<void(SimDevice&)>& step) override {
    auto* mutex = reinterpret_cast<pthread_mutex_t*>(layout_->lock);
    const int locked = pthread_mutex_lock(mutex);
    // The previous holder died: its half-done step never became the device.
    if (locked == EOWNERDEAD)
      pthread_mutex_consistent(mutex);
    else if (locked != 0)
      std::abort();  // only a bug here can get here
    CommitStep(*layout_, step);
    pthread_mutex_unlock(mutex);
  }

 private:
  SharedLayout* layout_;
};

// A fresh device under a temporary name, renamed into place once complete, so
// no process ever maps a half-made one and one of another version is replaced
// without being touched by whoever still has it mapped.
SharedLayout* Create(int dir, const std::string& dir_path, const std::string& name, std::string* reason) {
  const std::string temporary = name + ".new";
  const std::string path = dir_path + "/" + temporary;
  unlinkat(dir, temporary.c_str(), 0);  // left by a process killed while creating
  Fd file(openat(dir, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    *reason = Failed("create", path);
    return nullptr;
  }
  if (ftruncate(file.get(), sizeof(SharedLayout)) != 0) {
    *reason = Failed("size", path);
    return nullptr;
  }
  SharedLayout* layout = Map(file.get());
  if (layout == nullptr) {
    *reason = Failed("map", path);
    return nullptr;
  }
  if (!InitialiseLock(*layout)) {
    *reason = "cannot create the lock in " + path;
    munmap(layout, sizeof(SharedLayout));
    return nullptr;
  }
  Initialise(*layout);
  if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    *reason = Failed("rename into place", path);
    munmap(layout, sizeof(SharedLayout));
    return nullptr;
  }
  return layout;
}

// The existing device if it is ours and of this version; null otherwise, with
// `reason` set only when it must not be replaced.
SharedLayout* OpenExisting(int dir, const std::string& path, const std::string& name, std::string* reason) {
  Fd file(openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno != ENOENT) *reason = Failed("open", path);
    return nullptr;
  }
  if (!OwnedByUsAlone(file.get(), false, path, reason)) return nullptr;
  struct stat st {};
  fstat(file.get(), &st);
  if (static_cast<uint64_t>(st.st_size) != sizeof(SharedLayout)) return nullptr;
  SharedLayout* layout = Map(file.get());
  if (layout == nullptr) {
    *reason = Failed("map", path);
    return nullptr;
  }
  if (IsCurrent(*layout, sizeof(SharedLayout))) return layout;
  munmap(layout, sizeof(SharedLayout));
  return nullptr;
}

}  // namespace

std::unique_ptr<DeviceStore> OpenSharedStore(const std::string& device_name, std::string* reason) {
  const std::string dir_path = DeviceDirectory();
  const Fd dir(OpenDeviceDirectory(dir_path, reason));
  if (dir.get() < 0) return nullptr;
  // Opening and replacing are serialised; the kernel drops this lock for a
  // process that dies holding it.
  if (flock(dir.get(), LOCK_EX) != 0) {
    *reason = Failed("lock", dir_path);
    return nullptr;
  }
  const std::string name = SharedObjectName(device_name);
  const std::string path = dir_path + "/" + name;
  reason->clear();
  SharedLayout* layout = OpenExisting(dir.get(), path, name, reason);
  if (layout == nullptr && reason->empty()) layout = Create(dir.get(), dir_path, name, reason);
  flock(dir.get(), LOCK_UN);
  if (layout == nullptr) return nullptr;
  return std::make_unique<PosixSharedStore>(layout);
}

}  // namespace kestrane::driver
