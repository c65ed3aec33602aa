// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "daemon_socket.h"
#include "failure.h"
#include "selected_sensor.h"
#include "system.h"

namespace kestrane::tool::sys {

namespace {

std::atomic<bool>* g_stop = nullptr;

void OnInterrupt(int) { g_stop->store(true); }

// The controller's ports have no file of their own to lock: one in /run/lock,
// where every user may make one, stands for them.
constexpr const char* kPortsLockFile = "/run/lock/kestrane-gsensor-smbus.lock";
constexpr std::string_view kI2cDevPrefix = "i2c-dev:";

struct LockedFile : SensorClaim::Held {
  explicit LockedFile(int open_fd) : fd(open_fd) {}
  ~LockedFile() override { close(fd); }
  int fd;
};

int OpenLockFile(const std::string& backend) {
  if (backend.starts_with(kI2cDevPrefix)) {
    return open(backend.c_str() + kI2cDevPrefix.size(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }
  const int fd = open(kPortsLockFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0 || errno != ENOENT) return fd;
  return open(kPortsLockFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0644);
}

}  // namespace

double NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

int CreateNew(const std::string& path) {
  // O_EXCL also refuses a symbolic link planted at the name.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

bool RenameDurably(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // A file system without the flag: a hard link is just as exclusive.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0 || unlink(from.c_str()) != 0) return false;
  }
  const std::string folder = std::filesystem::path(to).parent_path().string();
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

void UtcTime(std::time_t seconds, std::tm* utc) { gmtime_r(&seconds, utc); }

void SleepUntil(double deadline, const std::atomic<bool>& stop) {
  if (stop) return;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline);
  ts.tv_nsec = static_cast<long>((deadline - static_cast<double>(ts.tv_sec)) * 1e9);
  // The interrupt handler is installed without SA_RESTART, so Ctrl-C cuts this short.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

void CatchInterrupt(std::atomic<bool>* stop) {
  g_stop = stop;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal must not leave the sensor in a borrowed state either.
  sigaction(SIGHUP, &action, nullptr);
  // Nor a closed pipe: the write fails instead, and the command unwinds.
  signal(SIGPIPE, SIG_IGN);
}

int EndForClosedOutput() {
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
  return 128 + SIGPIPE;
}

// The driver reads its setting when it is loaded, which is at the first library call.
void ChooseBackend(const std::string& name) { setenv(kPortDriverVariable, name.c_str(), 1); }

std::unique_ptr<SensorClaim::Held> ClaimRealSensor(const std::string& backend, bool* taken) {
  *taken = true;
  // A lock that cannot be had at all (no such node, no /run/lock) leaves the
  // driver to say what is wrong, or the job to run unguarded where nobody else can.
  const int fd = OpenLockFile(backend);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *taken = errno != EWOULDBLOCK;
    close(fd);
    return nullptr;
  }
  return std::make_unique<LockedFile>(fd);
}

std::optional<std::string> LoadedDriverPath() {
  std::optional<std::string> found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* slash = std::strrchr(info->dlpi_name, '/');
        if (slash != nullptr && std::strcmp(slash + 1, KESTRANE_PORT_DRIVER_FILE) == 0) {
          *static_cast<std::optional<std::string>*>(data) = info->dlpi_name;
          return 1;
        }
        return 0;
      },
      &found);
  return found;
}

std::optional<std::string> DriverHostReason() {
  void* driver = dlopen(KESTRANE_PORT_DRIVER_FILE, RTLD_NOW | RTLD_NOLOAD);
  if (driver == nullptr) return std::nullopt;
  using Ask = int (*)(uint32_t*, char*, uint32_t);
  const auto ask = reinterpret_cast<Ask>(dlsym(driver, "KestraneHostFeatures"));
  char why[200] = "";
  uint32_t features = 0;
  const bool told = ask != nullptr && ask(&features, why, sizeof why) == 1;
  dlclose(driver);
  if (!told) return std::nullopt;
  return std::string(why);
}

// The driver itself has said why on standard error.
std::string DriverTroubleHints() { return {}; }

const char* MakeFolderCommand() { return "mkdir -p"; }

std::string DaemonStatus(std::string* socket_path) {
  namespace protocol = kestrane::daemon_protocol;
  const char* setting = std::getenv("KESTRANE_DAEMON");
  // Where the library looks: the named socket, or this user's, then the system's.
  std::vector<std::string> paths = {daemon_socket::DefaultPath(), daemon_socket::SystemPath()};
  if (setting != nullptr && setting[0] == '/') paths = {setting};
  protocol::Welcome welcome;
  std::string why;
  int fd = -1;
  for (const std::string& path : paths) {
    *socket_path = path;
    std::string refusal;
    fd = daemon_socket::Connect(path, "kestrane-gsensor", &welcome, &refusal);
    if (fd >= 0) break;
    why += (why.empty() ? "" : "; ") + refusal;
    if (fd == daemon_socket::kRefusedHere || fd == daemon_socket::kBusy) throw DeviceError(refusal);
  }
  if (fd < 0) throw DeviceError(why + "; start it with kestrane-gsensord");
  protocol::Request request;
  request.op = protocol::Op::kStatus;
  std::vector<char> buffer(1 << 16);
  ssize_t size = -1;
  if (daemon_socket::Send(fd, request, true)) {
    // Samples are not asked for, so the status is the next message.
    constexpr int kStatusTimeoutMs = 5000;
    size = daemon_socket::Receive(fd, buffer.data(), buffer.size(), kStatusTimeoutMs);
  }
  close(fd);
  if (size < static_cast<ssize_t>(sizeof(protocol::Head)) ||
      protocol::TypeOf(buffer.data(), static_cast<size_t>(size)) != protocol::Type::kStatusText) {
    throw DeviceError("the daemon at " + *socket_path + " did not answer the status request");
  }
  return std::string(buffer.data() + sizeof(protocol::Head),
                     static_cast<size_t>(size) - sizeof(protocol::Head));
}

}  // namespace kestrane::tool::sys
