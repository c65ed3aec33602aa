// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "daemon_socket.h"
#include "daemon_start.h"
#include "runtime_directory.h"

extern char** environ;

namespace kestrane::daemon {

namespace {

namespace protocol = kestrane::daemon_protocol;
namespace socket = kestrane::daemon_socket;

constexpr const char* kProgram = "kestrane-gsensord";
constexpr int kPollMs = 10;
// What a daemon says when another holds the socket: the other answers soon.
constexpr const char* kAnotherHolds = "another kestrane-gsensord";
// What it says once it listens: the one that answers is the one started.
constexpr const char* kServing = "serving the sensor";

bool Executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Beside this library, as the build tree and a prefix install lay them out,
// else where the packages install it; never a relative path.
std::string DaemonProgram() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&StartUsersDaemon), &self) != 0 && self.dli_fname != nullptr &&
      self.dli_fname[0] == '/') {
    const std::string library = self.dli_fname;
    std::string beside = library.substr(0, library.rfind('/')) + "/../bin/" + kProgram;
    if (Executable(beside)) return beside;
  }
  const std::string installed = std::string(KESTRANE_INSTALLED_BINDIR) + "/" + kProgram;
  return Executable(installed) ? installed : "";
}

// What the started daemon says within a poll's time, onto `said`; `ended` at its end.
void Listen(int said_pipe, std::string* said, bool* ended) {
  pollfd waiting{said_pipe, POLLIN, 0};
  if (poll(&waiting, 1, kPollMs) <= 0) return;
  char buffer[512];
  const ssize_t got = read(said_pipe, buffer, sizeof buffer);
  if (got > 0) said->append(buffer, static_cast<size_t>(got));
  *ended = got == 0;
}

// Its last line, without the program's name before it.
std::string LastLine(std::string said) {
  while (!said.empty() && said.back() == '\n') said.pop_back();
  std::string line = said.substr(said.rfind('\n') + 1);
  const std::string prefix = std::string(kProgram) + ": ";
  if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
  return line;
}

// The daemon in a session of its own, its own child no more (so never a
// zombie of this program's, nor reached by its terminal's signals), with
// nothing of this program's open but `stderr_fd` as its standard error.
// Everything it needs is made before the fork: between fork and exec only
// async-signal-safe calls, for the caller may have other threads.
bool Spawn(const std::string& program, const std::string& socket_path, int stderr_fd, std::string* why) {
  const std::string idle = std::to_string(KESTRANE_STARTED_DAEMON_IDLE_EXIT_S);
  std::vector<const char*> argv = {program.c_str(), "--socket",   socket_path.c_str(),
                                   "--idle-exit",   idle.c_str(), nullptr};
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) {
    *why = std::string("cannot open /dev/null: ") + std::strerror(errno);
    return false;
  }
  sigset_t none;
  sigemptyset(&none);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (fork() != 0) _exit(0);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(stderr_fd, STDERR_FILENO);
    close_range(STDERR_FILENO + 1, ~0U, 0);
    sigprocmask(SIG_SETMASK, &none, nullptr);  // the caller's blocked signals would never end it
    execve(argv[0], const_cast<char* const*>(argv.data()), environ);
    _exit(127);
  }
  close(null);
  if (child < 0) {
    *why = std::string("cannot start ") + kProgram + ": " + std::strerror(errno);
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

int StartUsersDaemon(const std::string& socket_path, const char* client, protocol::Welcome* welcome,
                     bool* started, std::string* why) {
  *started = false;
  const std::string program = DaemonProgram();
  if (program.empty()) {
    *why =
        std::string(kProgram) + " is not installed beside this library nor in " + KESTRANE_INSTALLED_BINDIR;
    return -1;
  }
  const std::string folder = socket_path.substr(0, socket_path.rfind('/'));
  const int dir = OpenPrivateDirectory(folder, why);
  if (dir < 0) return -1;
  close(dir);
  // Its standard error comes here until it answers: its reason, if it ends first.
  int said_pipe[2];
  if (pipe2(said_pipe, O_CLOEXEC) != 0) {
    *why = std::string("cannot make a pipe: ") + std::strerror(errno);
    return -1;
  }
  const bool spawned = Spawn(program, socket_path, said_pipe[1], why);
  close(said_pipe[1]);
  if (!spawned) {
    close(said_pipe[0]);
    return -1;
  }
  std::string said;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  int fd = -1;
  // Until it answers, and then until it says whether it is the one started or another's that won.
  while (fd < 0 || (!ended && std::chrono::steady_clock::now() < deadline)) {
    if (fd >= 0 &&
        (said.find(kServing) != std::string::npos || said.find(kAnotherHolds) != std::string::npos))
      break;
    std::string refusal;
    if (fd < 0) fd = socket::Connect(socket_path, client, welcome, &refusal);
    if (fd >= 0) {
      Listen(said_pipe[0], &said, &ended);
      continue;
    }
    // Ended with a reason of its own: said; beaten by another's: that one answers soon.
    if (ended && said.find(kAnotherHolds) == std::string::npos) {
      *why = said.empty() ? std::string(kProgram) + " ended at once, saying nothing" : LastLine(said);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *why = std::string(kProgram) + " did not answer within " + std::to_string(kStartTimeoutMs / 1000) +
             " s: " + refusal;
      break;
    }
    if (!ended) {
      Listen(said_pipe[0], &said, &ended);
    } else {
      poll(nullptr, 0, kPollMs);
    }
  }
  *started = fd >= 0 && said.find(kServing) != std::string::npos;
  // What it says from now on goes nowhere: the pipe's end is gone, and it ignores SIGPIPE.
  close(said_pipe[0]);
  return fd;
}

}  // namespace kestrane::daemon
