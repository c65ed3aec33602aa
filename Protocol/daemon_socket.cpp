// SPDX-License-Identifier: MIT
#include "daemon_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrane::daemon_socket {

namespace protocol = kestrane::daemon_protocol;

namespace {

// How long a daemon may take to answer the hello: it answers between two
// drains of the FIFO, which take milliseconds.
constexpr int kWelcomeTimeoutMs = 2000;

std::string Version(uint16_t major, uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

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
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  const auto fail = [&](std::string reason) {
    *why = std::move(reason);
    close(fd);
    return -1;
  };
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail("no daemon answers at " + path + ": " + std::strerror(errno));
  // The credentials come from the kernel, not from anything the peer says.
  uid_t uid = 0;
  pid_t pid = 0;
  if (!PeerUid(fd, &uid, &pid)) return fail("cannot tell who listens at " + path);
  if (uid != geteuid() && uid != 0)
    return fail(path + " is served by user " + std::to_string(uid) + ", not by this user (" +
                std::to_string(geteuid()) + ") or root: it is not ours to trust");
  protocol::Hello hello;
  std::strncpy(hello.program, program, sizeof hello.program - 1);
  if (!Send(fd, hello, true)) return fail("the daemon at " + path + " hung up before the hello");
  unsigned char buffer[sizeof(protocol::Welcome)] = {};
  const ssize_t size = Receive(fd, buffer, sizeof buffer, kWelcomeTimeoutMs);
  const auto answer = protocol::Decode<protocol::Welcome>(buffer, size > 0 ? static_cast<size_t>(size) : 0);
  if (!answer || answer->magic != protocol::kMagic)
    return fail("what listens at " + path + " did not answer as kestrane-gsensord does");
  *welcome = *answer;
  welcome->sensor[sizeof welcome->sensor - 1] = '\0';
  welcome->text[sizeof welcome->text - 1] = '\0';
  if (welcome->accepted != 1) {
    return fail(welcome->text[0] != '\0' ? std::string(welcome->text)
                                         : "the daemon at " + path + " speaks protocol " +
                                               Version(welcome->major, welcome->minor) + ", this library " +
                                               Version(protocol::kMajor, protocol::kMinor));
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

ssize_t Receive(int fd, void* buffer, size_t size, int timeout_ms) {
  pollfd waiting{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&waiting, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    const ssize_t got = recv(fd, buffer, size, MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
    if (got < 0) return 0;  // reset: gone
    if (static_cast<size_t>(got) > size) return -1;
    return got;
  }
}

}  // namespace kestrane::daemon_socket
