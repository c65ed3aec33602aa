// SPDX-License-Identifier: MIT
#include "daemon_socket.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace kestrane::daemon_socket {

namespace protocol = kestrane::daemon_protocol;

namespace {

// How long a daemon may take to answer the hello: it answers between two
// drains of the FIFO, which take milliseconds; one that takes longer is
// stopped or very busy, but there, and no reason to go direct beside it.
constexpr int kWelcomeTimeoutMs = 5000;
// How long a connect may wait while the daemon's queue of new connections is full.
constexpr int kConnectTimeoutMs = 2000;
constexpr int kConnectRetryMs = 5;

// connect() that waits, within a bound, while the listener's backlog is full
// (a non-blocking socket is told EAGAIN at once, a blocking one waits for ever).
bool ConnectBounded(int fd, const sockaddr_un& address) {
  for (int waited = 0;; waited += kConnectRetryMs) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || waited >= kConnectTimeoutMs) return false;
    poll(nullptr, 0, kConnectRetryMs);
  }
}

std::string Version(uint16_t major, uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// A daemon of another user is trusted only in a folder that root alone may
// change, as systemd makes /run/kestrane-gsensor: nobody else could have put
// a socket there.
bool InRootsFolder(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/'));
  struct stat st {};
  return !folder.empty() && stat(folder.c_str(), &st) == 0 && st.st_uid == 0 &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string Refused(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWGRP) == 0)
    return "the daemon at " + path + " refuses this user: " + std::strerror(EACCES);
  const std::string group = GroupName(st.st_gid);
  const passwd* user = getpwuid(geteuid());
  return "only members of the group " + group + " may use the daemon at " + path +
         ": join it with 'sudo adduser " + (user != nullptr ? user->pw_name : "$USER") + " " + group +
         "' and log in again";
}

}  // namespace

std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

bool PeerInGroup(int fd, gid_t gid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.gid == gid)
    return true;
  // Asked with no room, the kernel says how much the peer's groups need.
  size = 0;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, nullptr, &size) != 0 && errno != ERANGE) return false;
  std::vector<gid_t> groups(size / sizeof(gid_t));
  if (size > 0 && getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0) return false;
  groups.resize(size / sizeof(gid_t));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

bool PeerUid(int fd, uid_t* uid, pid_t* pid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  *uid = credentials.uid;
  *pid = credentials.pid;
  return true;
}

int Connect(const std::string& path, const char* program, protocol::Welcome* welcome, std::string* why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    *why = "the socket path " + path + " is too long for a socket";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *why = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  const auto fail = [&](std::string reason, int result = -1) {
    *why = std::move(reason);
    close(fd);
    return result;
  };
  if (!ConnectBounded(fd, address)) {
    if (errno == EACCES) return fail(Refused(path), kRefusedHere);
    if (errno == EAGAIN)
      return fail("the daemon at " + path + " takes no new connection (its queue stayed full " +
                      std::to_string(kConnectTimeoutMs / 1000) + " s): try again",
                  kBusy);
    // Nothing there is the usual case, not a fault: said without an error's words.
    if (errno == ENOENT) return fail("no daemon runs (nothing listens at " + path + ")");
    return fail("no daemon answers at " + path + ": " + std::strerror(errno));
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The credentials come from the kernel, not from anything the peer says.
  uid_t uid = 0;
  pid_t pid = 0;
  if (!PeerUid(fd, &uid, &pid)) return fail("cannot tell who listens at " + path);
  if (uid != geteuid() && uid != 0 && !InRootsFolder(path))
    return fail(path + " is served by user " + std::to_string(uid) + ", not by this user (" +
                std::to_string(geteuid()) +
                ") or root, in a folder root does not own: it is not ours to trust");
  protocol::Hello hello;
  std::strncpy(hello.program, program, sizeof hello.program - 1);
  // A daemon that refuses at once (out of descriptors) answers before the
  // hello and hangs up: its answer is still there to read.
  const bool said_hello = Send(fd, hello, true);
  unsigned char buffer[sizeof(protocol::Welcome)] = {};
  const ssize_t size = Receive(fd, buffer, sizeof buffer, kWelcomeTimeoutMs);
  if (size <= 0 && !said_hello) return fail("the daemon at " + path + " hung up before the hello");
  if (size < 0)
    return fail("the daemon at " + path + " did not answer within " +
                    std::to_string(kWelcomeTimeoutMs / 1000) + " s (stopped, or busy): try again",
                kBusy);
  const auto answer = protocol::Decode<protocol::Welcome>(buffer, size > 0 ? static_cast<size_t>(size) : 0);
  if (!answer || answer->magic != protocol::kMagic)
    return fail("what listens at " + path + " did not answer as kestrane-gsensord does");
  *welcome = *answer;
  welcome->sensor[sizeof welcome->sensor - 1] = '\0';
  welcome->text[sizeof welcome->text - 1] = '\0';
  if (welcome->accepted != 1) {
    // A daemon that would understand us refuses who we are, not how we speak.
    const bool understood = welcome->major == protocol::kMajor && protocol::kMinor <= welcome->minor;
    return fail(welcome->text[0] != '\0' ? std::string(welcome->text)
                                         : "the daemon at " + path + " speaks protocol " +
                                               Version(welcome->major, welcome->minor) + ", this library " +
                                               Version(protocol::kMajor, protocol::kMinor),
                understood ? kRefusedHere : -1);
  }
  return fd;
}

bool Send(int fd, const void* bytes, size_t size, bool wait) {
  for (;;) {
    const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
    if (sent == static_cast<ssize_t>(size)) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

bool Send(int fd, const void* head, size_t head_size, const void* tail, size_t tail_size, bool wait) {
  iovec parts[] = {{const_cast<void*>(head), head_size}, {const_cast<void*>(tail), tail_size}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = std::size(parts);
  for (;;) {
    const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
    if (sent == static_cast<ssize_t>(head_size + tail_size)) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

ssize_t Receive(int fd, void* buffer, size_t size, int timeout_ms) {
  pollfd waiting{fd, POLLIN, 0};
  bool reset_told = false;
  for (;;) {
    const int ready = poll(&waiting, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    const ssize_t got = recv(fd, buffer, size, MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    // A peer that hung up with our message unread resets the socket; the
    // reset is told once, and what it sent before it went is still queued.
    if (got < 0 && errno == ECONNRESET && !std::exchange(reset_told, true)) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
    if (got < 0) return 0;  // reset: gone
    if (static_cast<size_t>(got) > size) return -1;
    return got;
  }
}

}  // namespace kestrane::daemon_socket
