// SPDX-License-Identifier: MIT
#include "daemon_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "daemon_socket.h"

DaemonProcess::DaemonProcess(const std::string& motion, const std::string& device, Socket socket) {
  char folder[] = "/tmp/kestrane-daemon-XXXXXX";
  folder_ = mkdtemp(folder);
  socket_path_ = folder_ + (socket == Socket::kGiven ? "/gsensord.sock" : "/kestrane-gsensor/gsensord.sock");
  pid_ = fork();
  if (pid_ == 0) {
    // It goes with the test, even one killed for hanging, and holds none of its output open.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int log = open((folder_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    dup2(log, STDERR_FILENO);
    dup2(null, STDOUT_FILENO);
    setenv("KESTRANE_SIM_MOTION", motion.c_str(), 1);
    setenv("KESTRANE_SIM_DEVICE", device.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    if (socket == Socket::kGiven) {
      execl(KESTRANE_DAEMON_PATH, KESTRANE_DAEMON_PATH, "--socket", socket_path_.c_str(), nullptr);
    } else {
      execl(KESTRANE_DAEMON_PATH, KESTRANE_DAEMON_PATH, nullptr);
    }
    _exit(127);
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
  waitpid(pid_, &status, 0);
  pid_ = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string DaemonProcess::Log() const {
  std::ifstream in(folder_ + "/log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
