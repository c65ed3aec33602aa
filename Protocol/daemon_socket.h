// SPDX-License-Identifier: MIT
// The daemon's socket as both ends use it: where it is, connecting with the
// hello, and one message at a time.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>

#include "daemon_protocol.h"
#include "runtime_directory.h"
#include "selected_sensor.h"

namespace kestrane::daemon_socket {

inline constexpr const char* kSocketName = KESTRANE_SOCKET_NAME;

inline std::string DefaultPath() { return UserRuntimeDirectory() + "/" + kSocketName; }
// Beside a daemon's socket: the lock it holds for its life, and the
// registers its capture borrowed (but for a service, which keeps them in its
// state folder).
inline std::string LockPath(const std::string& socket) { return socket + ".lock"; }
inline std::string SavedPath(const std::string& socket) { return socket + ".saved"; }

// The system service's socket (systemd creates it): it serves a real sensor
// to the members of the socket's group, which is the one right they need.
inline constexpr const char* kSystemDirectory = KESTRANE_SYSTEM_SOCKET_DIR;
inline std::string SystemPath() { return std::string(kSystemDirectory) + "/" + kSocketName; }
// Where a client looks for a daemon when told of none: this user's first.
inline std::array<std::string, 2> SearchOrder() { return {DefaultPath(), SystemPath()}; }

// Connects to the daemon at `path` and says hello as `program`. The open
// socket; kRefusedHere with `why` when the socket or the daemon refuses this
// user (naming the group and how to join it); -1 with `why` otherwise
// (nobody answers; a daemon of another user in a folder that is not root's;
// a version it refuses, naming both); kBusy with `why` when a daemon holds
// the socket but does not answer in time (stopped, or busy): it is there,
// so nobody should go direct beside it. `welcome` holds its answer either way.
inline constexpr int kRefusedHere = -2;
inline constexpr int kBusy = -3;
int Connect(const std::string& path, const char* program, daemon_protocol::Welcome* welcome,
            std::string* why);

// One whole message. Without `wait`, false at once when the peer's queue is
// full (errno EAGAIN); false too when the peer is gone.
bool Send(int fd, const void* bytes, size_t size, bool wait);
template <daemon_protocol::Message T>
bool Send(int fd, const T& message, bool wait) {
  return Send(fd, &message, sizeof message, wait);
}
// One whole message of two parts, gathered by the kernel: a head and what follows it.
bool Send(int fd, const void* head, size_t head_size, const void* tail, size_t tail_size, bool wait);

// One message into `buffer`, waiting up to `timeout_ms` (-1: for ever; 0: not
// at all): its size; 0 when the peer has gone; -1 when none came (or the
// message was longer than the buffer, which a well-behaved peer never sends).
ssize_t Receive(int fd, void* buffer, size_t size, int timeout_ms);

// The user the process at the other end runs as.
bool PeerUid(int fd, uid_t* uid, pid_t* pid);

// Whether the process at the other end is a member of `gid`, by the groups
// the kernel recorded when it connected.
bool PeerInGroup(int fd, gid_t gid);

// The name of a group, or its number when it has none.
std::string GroupName(gid_t gid);

}  // namespace kestrane::daemon_socket
