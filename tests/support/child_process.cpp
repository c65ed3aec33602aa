// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

// Starts a child process and collects its end. SpawnChild merges the environment, finds the
// program in it and builds the pointer arrays, then forks; the child only rewires descriptors,
// changes user and execs. The pid goes to WaitChild, which polls until the child is reaped, and
// ExitCode turns the wait status into one number. RunToItsEnd chains all three, with standard
// error sent to a temporary file.
extern char** environ;

namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's environment with `overrides` put in, as execve wants it.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = NameOf(*entry);
    bool overridden = false;
    for (const auto& over : overrides) overridden = overridden || NameOf(over) == name;
    // An inherited entry is dropped when an override has its name, so TZ=UTC replaces the old TZ
    // instead of standing beside it.
    if (!overridden) merged.emplace_back(*entry);
  }
  merged.insert(merged.end(), overrides.begin(), overrides.end());
  return merged;
}

// execvp's search, done before the fork (execvp itself may allocate).
std::string Resolve(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  // The merged environment is searched, so an override of PATH also decides where the program is
  // found.
  for (const auto& entry : env)
    if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
  // For "/usr/bin:/bin" the ends are 8 and 13; start then becomes 14, past the size, and the loop
  // ends.
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The pointers lead into the strings' own buffers, so `strings` must outlive them and stay
// unchanged until execve.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

pid_t SpawnChild(const ChildSpec& spec) {
  std::vector<std::string> env = Environment(spec.env);
  std::string program = Resolve(spec.argv.at(0), env);
  if (program.empty()) return -1;
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  std::vector<gid_t> groups;
  if (spec.as_user) groups.assign(spec.as_user->groups.begin(), spec.as_user->groups.end());
  // Taken before the fork: a child that finds another parent after prctl knows the test ended too
  // early for the signal to come.
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid != 0) return pid;
  // From here on: async-signal-safe calls only.
  if (spec.dies_with_test && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)) _exit(127);
  if (spec.stdin_fd >= 0) dup2(spec.stdin_fd, STDIN_FILENO);
  if (spec.stdout_fd >= 0) dup2(spec.stdout_fd, STDOUT_FILENO);
  if (spec.stderr_fd >= 0) dup2(spec.stderr_fd, STDERR_FILENO);
  // The user id goes last, since giving up root first would lose the right to set the groups.
  if (spec.as_user && (setgroups(groups.size(), groups.data()) != 0 || setgid(spec.as_user->gid) != 0 ||
                       setuid(spec.as_user->uid) != 0))
    _exit(127);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

bool WaitChild(pid_t pid, std::chrono::milliseconds limit, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Pauses run 1, 2, 4, 8, 16, then 20 ms: a short program is noticed quickly, a long one polled
  // cheaply.
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    const pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return done == pid;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

// Exit code 3 stays 3; death by SIGKILL (9) gives 137.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

ProgramEnd RunToItsEnd(const std::vector<std::string>& argv) {
  char log[] = "/tmp/kestrane-program-end-XXXXXX";
  const int fd = mkstemp(log);
  ChildSpec spec;
  spec.argv = argv;
  spec.stderr_fd = fd;
  int status = 0;
  ProgramEnd end;
  if (WaitChild(SpawnChild(spec), std::chrono::seconds(20), &status)) end.exit_code = ExitCode(status);
  close(fd);
  // Opened anew by name to read from the beginning, also after a timeout, when exit_code stays -1.
  std::ifstream in(log);
  end.said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(log);
  return end;
}
