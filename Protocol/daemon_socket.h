// SPDX-License-Identifier: MIT
// The daemon's socket as both ends use it: where it is, connecting with the
// hello, and one message at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "daemon_protocol.h"
#include "runtime_directory.h"

namespace kestrane::daemon_socket {

inline constexpr const char* kSocketName = "gsensord.sock";

inline std::string DefaultPath() { return UserRuntimeDirectory() + "/" + kSocketName; }

// Connects to the daemon at `path` and says hello as `program`. The open
// socket, or -1 with `why` (nobody answers; a daemon of another user; a
// version it refuses, naming both). `welcome` holds its answer either way.
int Connect(const std::string& path, const char* program, daemon_protocol::Welcome* welcome,
            std::string* why);

// One whole message. Without `wait`, false at once when the peer's queue is
// full (errno EAGAIN); false too when the peer is gone.
bool Send(int fd, const void* bytes, size_t size, bool wait);
template <daemon_protocol::Message T>
bool Send(int fd, const T& message, bool wait) {
  return Send(fd, &message, sizeof message, wait);
}

// One message into `buffer`, waiting up to `timeout_ms` (-1: for ever; 0: not
// at all): its size; 0 when the peer has gone; -1 when none came (or the
// message was longer than the buffer, which a well-behaved peer never sends).
ssize_t Receive(int fd, void* buffer, size_t size, int timeout_ms);

// The user the process at the other end runs as.
bool PeerUid(int fd, uid_t* uid, pid_t* pid);

}  // namespace kestrane::daemon_socket

namespace kestrane::daemon_socket {

// The sensor the environment selects, as the daemon names the one it serves:
// "sim shared", "sim shared:NAME", "sim private", "ioport", "i2c-dev:/dev/i2c-1".
inline std::string SelectedSensor() {
  const char* driver = std::getenv("KESTRANE_PORT_DRIVER");
  const std::string backend = driver != nullptr && driver[0] != '\0' ? driver : "sim";
  if (backend != "sim") return backend;
  const char* device = std::getenv("KESTRANE_SIM_DEVICE");
  return "sim " + std::string(device != nullptr && device[0] != '\0' ? device : "shared");
}

}  // namespace kestrane::daemon_socket
