// SPDX-License-Identifier: MIT
#include "daemon_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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

#include "daemon_socket.h"

DaemonProcess::DaemonProcess(const std::string& motion, const std::string& device, Socket socket,
                             const std::vector<std::string>& options) {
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
    std::vector<std::string> args;
    if (socket == Socket::kActivated) {
      // It passes on only the environment it is told to.
      args = {"systemd-socket-activate", "--seqpacket", "--listen=" + socket_path_};
      for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name(*entry, std::strcspn(*entry, "="));
        if (name.rfind("KESTRANE_", 0) == 0 || name == "XDG_RUNTIME_DIR") args.push_back("--setenv=" + name);
      }
      args.insert(args.end(), {KESTRANE_DAEMON_PATH, "--idle-exit", "1"});
    } else {
      args = {KESTRANE_DAEMON_PATH};
      if (socket == Socket::kGiven) args.insert(args.end(), {"--socket", socket_path_});
    }
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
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
