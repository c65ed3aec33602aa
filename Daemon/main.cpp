// SPDX-License-Identifier: MIT
// kestrane-gsensord: the one process that drives the sensor while it runs,
// serving every program of this user through a socket in its runtime folder,
// or, started by systemd's socket, the members of that socket's group.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "daemon_log.h"
#include "daemon_socket.h"
#include "ending_signals.h"
#include "runtime_directory.h"
#include "saved_registers.h"
#include "sensor_owner.h"
#include "server.h"

namespace {

namespace daemon = kestrane::daemon;
namespace socket_ = kestrane::daemon_socket;

constexpr int kDeviceError = 1;
constexpr int kUsageError = 2;
constexpr int kListenBacklog = 16;

// The options a daemon once took, and the programs that take them now.
constexpr std::pair<const char*, const char*> kFleetPrograms[] = {{"--metrics", "kestrane-gsensor-exporter"},
                                                                  {"--mqtt", "kestrane-gsensor-mqtt"}};

volatile sig_atomic_t g_stop = 0;
void OnSignal(int /*signal*/) { g_stop = 1; }

int Fail(const std::string& why) {
  daemon::Say(std::cerr, why);
  return kDeviceError;
}

// A socket is live while a daemon holds the lock beside it, however late
// that daemon answers (stopped, or busy): the lock is held for the daemon's
// life and given up only by its end, a crash's included. Left in place, as
// unlinking a held lock file would let the next daemon lock another.
bool LockBeside(const std::string& path, std::string* why) {
  const std::string lock = socket_::LockPath(path);
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = "cannot lock " + lock + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *why = "another kestrane-gsensord holds " + path +
           " (it may be stopped or busy, and answer late): stop it first, or give this one --socket PATH";
    close(fd);
    return false;
  }
  return true;  // held until this process ends
}

// A socket left by a daemon that died is taken over; one that is held or
// answers, or a file that is no socket of ours, is not.
bool ClaimPath(const std::string& path, std::string* why) {
  if (!LockBeside(path, why)) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT || (*why = path + ": " + std::strerror(errno)).empty();
  kestrane::daemon_protocol::Welcome welcome;
  std::string ignored;
  if (const int fd = socket_::Connect(path, "kestrane-gsensord", &welcome, &ignored);
      fd >= 0 || fd == socket_::kBusy) {
    if (fd >= 0) close(fd);
    *why = "another kestrane-gsensord (pid " + std::to_string(welcome.daemon_pid) + ") serves " + path +
           ": stop it first, or give this one --socket PATH";
    return false;
  }
  if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    *why = path + " is in the way and is no socket of this user's: remove it and try again";
    return false;
  }
  unlink(path.c_str());
  return true;
}

// A daemon killed outright during a capture left the sensor in its settings;
// they go back before anyone is served, or the next capture would save them
// as the originals.
void PutBackLeftBehind(const daemon::SavedRegistersFile& saved) {
  const std::string told =
      saved.PutBack([](uint8_t reg, uint8_t value) { return G_Sensor_Write(reg, value) == KESTRANE_OK; });
  saved.Forget();  // another sensor's, or one not of ours, is of no use either
  if (!told.empty())
    daemon::Say(std::cerr, "put back what a daemon that ended outright left borrowed: " + told);
}

// The socket systemd passed, when it started this daemon for a client: -1
// when it passed none; -2 with `why` when what it passed is not a listening
// SOCK_SEQPACKET socket with a path.
int Activated(std::string* path, std::string* why) {
  const int count = sd_listen_fds(1);
  if (count <= 0) return -1;
  const int fd = SD_LISTEN_FDS_START;
  sockaddr_un address{};
  socklen_t size = sizeof address;
  if (count != 1 || sd_is_socket_unix(fd, SOCK_SEQPACKET, 1, nullptr, 0) <= 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sun_path[0] == '\0') {
    *why = "systemd passed " + std::to_string(count) +
           " sockets; give the unit one ListenSequentialPacket= with a path";
    return -2;
  }
  *path = address.sun_path;
  return fd;
}

// The group whose members the socket's file lets in, when it lets one in.
std::optional<gid_t> AdmittedGroup(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWGRP) == 0) return std::nullopt;
  return st.st_gid;
}

int Listen(const std::string& path, std::string* why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    *why = "the socket path " + path + " is too long for a socket";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // Only this user connects: the folder says so, and so does the socket.
  const mode_t before = umask(0177);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(before);
  if (!bound || listen(fd, kListenBacklog) != 0) {
    *why = "cannot listen at " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Serves the G-sensor to every program of this user at once, so that none takes another's "
      "samples or events.",
      "kestrane-gsensord"};
  std::string path;
  double idle_exit_s = 0;
  app.add_option("--socket", path,
                 "The socket to listen at (default: $XDG_RUNTIME_DIR/kestrane-gsensor/" +
                     std::string(socket_::kSocketName) + ")");
  app.add_option("--idle-exit", idle_exit_s, "Exit after this many seconds without a client (default: never)")
      ->check(CLI::NonNegativeNumber);
  app.set_version_flag("--version", KESTRANE_VERSION);
  // The process that holds the bus faces no network: the fleet's options are programs' of their own.
  for (int i = 1; i < argc; ++i) {
    for (const auto& [prefix, program] : kFleetPrograms) {
      if (std::string_view(argv[i]).rfind(prefix, 0) != 0) continue;
      daemon::Say(std::cerr, std::string(prefix) + " is served by " + program +
                                 ", a client of this daemon with no right to the bus: run '" + program + " " +
                                 prefix + "...' beside it");
      return kUsageError;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version end well; any other parse error is a usage error, 2 as for every tool here.
    return app.exit(e) == 0 ? 0 : kUsageError;
  }
  std::string why;
  // This process drives the sensor itself: the library must not look for a daemon.
  setenv("KESTRANE_DAEMON", "off", 1);
  int listening = Activated(&path, &why);
  const bool activated = listening >= 0;
  if (listening == -2) return Fail(why);
  if (!activated && path.empty()) {
    const std::string folder = kestrane::UserRuntimeDirectory();
    const int fd = kestrane::OpenPrivateDirectory(folder, &why);
    if (fd < 0) return Fail(why);
    close(fd);
    path = folder + "/" + socket_::kSocketName;
  }
  if (Library_Initial() != KESTRANE_OK)
    return Fail("the sensor cannot be reached (the port driver said why above); nothing to serve");
  if (!activated) {
    if (!ClaimPath(path, &why)) return Fail(why);
    listening = Listen(path, &why);
    if (listening < 0) return Fail(why);
  }

  // Between two whole steps, so every register is put back.
  const sigset_t while_waiting = kestrane::HoldEndingSignals(OnSignal);

  const std::string sensor = kestrane::SelectedSensor();
  // Beside the socket, or in the service's own state folder (the socket's is systemd's).
  const char* state = std::getenv("STATE_DIRECTORY");
  const daemon::SavedRegistersFile saved(activated && state != nullptr && *state != '\0'
                                             ? std::string(state) + "/saved-registers"
                                             : socket_::SavedPath(path),
                                         sensor);
  PutBackLeftBehind(saved);
  bool served = false;
  try {
    daemon::SensorOwner owner(saved);
    daemon::Server server(
        listening, owner,
        daemon::ServerOptions{
            .sensor = sensor, .idle_exit_s = idle_exit_s, .admitted_group = AdmittedGroup(path)},
        std::cerr);
    // Said once the bus thread runs: a starter waits for this line.
    daemon::Say(std::cerr, "serving the sensor (" + sensor + ") at " + path);
    served = server.Run(g_stop, while_waiting);
  } catch (const std::system_error& e) {
    daemon::Say(std::cerr, std::string("cannot start the bus thread (") + e.what() +
                               "): raise the limit on open files or threads (ulimit -n, ulimit -u)");
  }
  close(listening);
  // systemd's socket stays, to start the next daemon for the next client.
  if (!activated) unlink(path.c_str());
  Library_Release();
  daemon::Say(std::cerr, "stopped; the sensor's registers are as its clients left them");
  return served ? 0 : kDeviceError;
}
