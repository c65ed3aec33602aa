// SPDX-License-Identifier: MIT
#include "run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"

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
  const int given_fd = options.stdout_path.empty() ? -1 : open(options.stdout_path.c_str(), O_WRONLY);

  ChildSpec spec;
  spec.argv = {KESTRANE_TOOL_PATH};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.env = env;
  spec.stdout_fd = options.stdout_reader_gone ? gone_pipe[1] : given_fd >= 0 ? given_fd : out_fd;
  spec.stderr_fd = err_fd;
  if (options.as_user)
    spec.as_user = ChildUser{options.as_user->uid, options.as_user->gid, options.as_user->groups};
  const pid_t pid = SpawnChild(spec);
  if (gone_pipe[1] >= 0) close(gone_pipe[1]);
  if (given_fd >= 0) close(given_fd);

  const auto deadline = start + options.limit;
  const auto running = [&] { return std::chrono::steady_clock::now() < deadline; };
  int status = 0;
  bool exited = false;
  if (options.pause_after_lines > 0) {
    // Counted from the output, not from the start: a slow start (a sanitized
    // build on a busy machine) must not be what is paused.
    while (!exited && running() && CountLines(out_path) < options.pause_after_lines) {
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
    while (!exited && running() && CountLines(out_path) < options.interrupt_after_lines) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!exited) kill(pid, options.interrupt_signal);
  } else if (options.interrupt_when) {
    while (!exited && running() && !options.interrupt_when()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!exited) kill(pid, options.interrupt_signal);
  } else if (options.interrupt_after_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.interrupt_after_ms));
    exited = waitpid(pid, &status, WNOHANG) == pid;
    if (!exited) kill(pid, options.interrupt_signal);
  }
  bool in_time = true;
  if (!exited && pid > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    in_time = WaitChild(pid, std::max(left, std::chrono::milliseconds(0)), &status);
  }
  if (options.seconds != nullptr) {
    *options.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  close(out_fd);
  close(err_fd);

  ToolRun run;
  run.exit_code = pid < 0 ? 127 : ExitCode(status);
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  if (!in_time) {
    std::string line = "kestrane-gsensor";
    for (const auto& arg : args) line += " " + arg;
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.1f", std::chrono::duration<double>(options.limit).count());
    run.err += "[test] " + line + ": still running after " + limit + " s, killed\n";
    run.exit_code = -1;
  }
  std::remove(out_path);
  std::remove(err_path);
  return run;
}
