// SPDX-License-Identifier: MIT
#include "daemon_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"
#include "daemon_socket.h"

DaemonProcess::DaemonProcess(const std::string& motion, const std::string& device, Socket socket,
                             const std::vector<std::string>& options) {
  char folder[] = "/tmp/kestrane-daemon-XXXXXX";
  folder_ = mkdtemp(folder);
  socket_path_ = folder_ + (socket == Socket::kGiven ? "/gsensord.sock" : "/kestrane-gsensor/gsensord.sock");
  std::vector<std::string> env = {"KESTRANE_SIM_MOTION=" + motion, "KESTRANE_SIM_DEVICE=" + device,
                                  "XDG_RUNTIME_DIR=" + folder_};
  ChildSpec spec;
  if (socket == Socket::kActivated) {
    // It passes on only the environment it is told to.
    spec.argv = {"systemd-socket-activate", "--seqpacket", "--listen=" + socket_path_};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string name(*entry, std::strcspn(*entry, "="));
      if (name.rfind("KESTRANE_", 0) == 0) spec.argv.push_back("--setenv=" + name);
    }
    for (const auto& entry : env) spec.argv.push_back("--setenv=" + entry);
    spec.argv.insert(spec.argv.end(), {KESTRANE_DAEMON_PATH, "--idle-exit", "1"});
  } else {
    spec.argv = {KESTRANE_DAEMON_PATH};
    if (socket == Socket::kGiven) spec.argv.insert(spec.argv.end(), {"--socket", socket_path_});
  }
  spec.argv.insert(spec.argv.end(), options.begin(), options.end());
  spec.env = env;
  // It holds none of the test's output open.
  const int log = open((folder_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  spec.stdout_fd = null;
  spec.stderr_fd = log;
  spec.dies_with_test = true;
  pid_ = SpawnChild(spec);
  close(log);
  close(null);
  if (pid_ <= 0) return;
  if (socket == Socket::kActivated) {
    constexpr int kTries = 500;  // 5 s
    for (int i = 0; i < kTries && !std::filesystem::exists(socket_path_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // As the unit's SocketGroup= and SocketMode= set it, before any client.
    if (chown(socket_path_.c_str(), 0, kActivatedGroup) != 0 || chmod(socket_path_.c_str(), 0660) != 0)
      return;
    chmod(folder_.c_str(), 0755);
  }
  constexpr int kTries = 500;  // 5 s
  for (int i = 0; i < kTries && !ready_; ++i) {
    kestrane::daemon_protocol::Welcome welcome;
    std::string why;
    if (const int fd = kestrane::daemon_socket::Connect(socket_path_, "test", &welcome, &why); fd >= 0) {
      close(fd);
      ready_ = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

DaemonProcess::~DaemonProcess() {
  if (pid_ > 0) Stop();
  std::filesystem::remove_all(folder_);
}

int DaemonProcess::Stop() {
  kill(pid_, SIGTERM);
  int status = 0;
  // Putting every register back takes a few transactions; a daemon that does not end is a fault.
  const bool ended = WaitChild(pid_, std::chrono::seconds(20), &status);
  pid_ = 0;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string DaemonProcess::Log() const {
  std::ifstream in(folder_ + "/log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
