// SPDX-License-Identifier: MIT
#include "fleet_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"

// Runs a daemon and then one program subscribed to it, with the program's stderr going to a log
// file in the daemon's folder. That file is also the readiness signal: the constructor rereads it
// until the subscription line appears, the program ends or the tries run out. A pid above 0 marks
// a child still to be stopped.
FleetProcess::FleetProcess(const std::string& program, const std::string& motion, const std::string& device,
                           const std::vector<std::string>& options)
    : daemon_(motion, device, DaemonProcess::Socket::kGiven) {
  if (!daemon_.Ready()) return;
  // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  log_path_ = daemon_.Folder() + "/" + program.substr(program.rfind('/') + 1) + ".log";
  ChildSpec spec;
  spec.argv = {program, "--daemon", daemon_.SocketPath()};
  spec.argv.insert(spec.argv.end(), options.begin(), options.end());
  const int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  spec.stdout_fd = null;
  spec.stderr_fd = log;
  spec.dies_with_test = true;
  pid_ = SpawnChild(spec);
  close(log);
  close(null);
  if (pid_ <= 0) return;
  constexpr int kTries = 1000;  // 10 s
  for (int i = 0; i < kTries && !ready_; ++i) {
    ready_ = ProgramLog().find(": subscribed at ") != std::string::npos;
    int status = 0;
    if (!ready_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already reaped the child, so the destructor must not signal a pid the system
      // may reuse.
      pid_ = 0;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FleetProcess::~FleetProcess() {
  // Members are destroyed after this body, so the program ends before its daemon does.
  if (pid_ > 0) Stop();
}

int FleetProcess::Stop() {
  kill(pid_, SIGTERM);
  int status = 0;
  const bool ended = WaitChild(pid_, std::chrono::seconds(20), &status);
  pid_ = 0;
  // -1 also stands for a program ended by a signal.
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FleetProcess::ProgramLog() const {
  std::ifstream in(log_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FleetProcess::Log() const { return ProgramLog() + "-- the daemon's log:\n" + daemon_.Log(); }
