// SPDX-License-Identifier: MIT
#include "run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

long CountLines(const std::string& path) {
  const std::string text = Slurp(path);
  return std::count(text.begin(), text.end(), '\n');
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const RunOptions& options) {
  char out_path[] = "/tmp/kestrane-tool-out-XXXXXX";
  char err_path[] = "/tmp/kestrane-tool-err-XXXXXX";
  const int out_fd = mkstemp(out_path);
  const int err_fd = mkstemp(err_path);
  const auto start = std::chrono::steady_clock::now();
  int gone_pipe[2] = {-1, -1};
  if (options.stdout_reader_gone && pipe(gone_pipe) == 0) close(gone_pipe[0]);

  const pid_t pid = fork();
  if (pid == 0) {
    const int stdout_fd = options.stdout_reader_gone    ? gone_pipe[1]
                          : options.stdout_path.empty() ? out_fd
                                                        : open(options.stdout_path.c_str(), O_WRONLY);
    dup2(stdout_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    for (const auto& entry : env) putenv(const_cast<char*>(entry.c_str()));
    if (options.as_user) {
      const std::vector<gid_t> groups(options.as_user->groups.begin(), options.as_user->groups.end());
      if (setgroups(groups.size(), groups.data()) != 0 || setgid(options.as_user->gid) != 0 ||
          setuid(options.as_user->uid) != 0)
        _exit(127);
    }
    std::vector<char*> argv{const_cast<char*>(KESTRANE_TOOL_PATH)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (gone_pipe[1] >= 0) close(gone_pipe[1]);
  int status = 0;
  bool exited = false;
  if (options.pause_after_lines > 0) {
    // Counted from the output, not from the start: a slow start (a sanitized
    // build on a busy machine) must not be what is paused.
    while (!exited && CountLines(out_path) < options.pause_after_lines) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!exited) {
      kill(pid, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(options.pause_for_ms));
      kill(pid, SIGCONT);
    }
  }
  if (options.interrupt_after_lines > 0) {
    while (!exited && CountLines(out_path) < options.interrupt_after_lines) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!exited) kill(pid, options.interrupt_signal);
  } else if (options.interrupt_after_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.interrupt_after_ms));
    exited = waitpid(pid, &status, WNOHANG) == pid;
    if (!exited) kill(pid, options.interrupt_signal);
  }
  if (!exited) waitpid(pid, &status, 0);
  if (options.seconds != nullptr) {
    *options.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  close(out_fd);
  close(err_fd);

  ToolRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  std::remove(out_path);
  std::remove(err_path);
  return run;
}
