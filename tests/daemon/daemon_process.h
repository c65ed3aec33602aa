// SPDX-License-Identifier: MIT
// kestrane-gsensord as a process of its own, on a simulated sensor of its own
// (the caller's KESTRANE_SIM_* settings), with its socket and log in a folder
// made for it: for the tests and the benchmark.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class DaemonProcess {
 public:
  // Where it listens: a socket it is told of; the user's own place
  // ($XDG_RUNTIME_DIR/kestrane-gsensor/, XDG_RUNTIME_DIR being its folder);
  // or a socket systemd-socket-activate made, as systemd's socket unit does,
  // which lets the group kActivatedGroup in and starts the daemon for the
  // first client, to end after a second without one.
  enum class Socket { kGiven, kTheUsers, kActivated };
  static constexpr gid_t kActivatedGroup = 64999;
  // Starts it with KESTRANE_SIM_MOTION=`motion` and KESTRANE_SIM_DEVICE=`device`,
  // and `options` after its socket's, and waits until it answers.
  explicit DaemonProcess(const std::string& motion = "counter", const std::string& device = "private",
                         Socket socket = Socket::kGiven, const std::vector<std::string>& options = {});
  ~DaemonProcess();
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // False when it never answered: Log() says why.
  bool Ready() const { return ready_; }
  // SIGTERM; its exit code.
  int Stop();
  // It has ended, and the caller has waited for it.
  void Forget() { pid_ = 0; }
  std::string Log() const;
  pid_t Pid() const { return pid_; }
  const std::string& SocketPath() const { return socket_path_; }
  // Its folder, which is XDG_RUNTIME_DIR to it: a shared sensor lives there.
  const std::string& Folder() const { return folder_; }
  // What a client's environment says to use this daemon.
  std::vector<std::string> ClientEnvironment() const { return {"KESTRANE_DAEMON=" + socket_path_}; }

 private:
  std::string folder_;
  std::string socket_path_;
  pid_t pid_ = 0;
  bool ready_ = false;
};
