// SPDX-License-Identifier: MIT
// Runs the built kestrane-gsensor with arguments and extra environment, and
// collects its exit code, standard output and standard error.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Another user, with these groups (POSIX, from root only).
struct RunAs {
  unsigned uid = 0, gid = 0;
  std::vector<unsigned> groups;
};

// How to run it, beyond arguments and environment.
struct RunOptions {
  int interrupt_after_lines = 0;           // > 0: SIGINT once that many lines are on standard output
  int interrupt_after_ms = 0;              // > 0: SIGINT that long after the start
  std::function<bool()> interrupt_when{};  // set: SIGINT once it returns true (polled)
  int interrupt_signal = SIGINT;           // sent instead of SIGINT above, for example SIGHUP
  std::string stdout_path{};               // standard output goes there instead (for example /dev/full)
  bool stdout_reader_gone = false;         // standard output is a pipe whose reader has closed it (POSIX)
  int pause_after_lines = 0;       // > 0: stopped (SIGSTOP) once that many lines are on standard output ...
  int pause_for_ms = 0;            // ... for this long, then continued
  double* seconds = nullptr;       // receives the run's wall time
  std::optional<RunAs> as_user{};  // runs as that user (POSIX): the exit code is 127 when it may not
  // Past this from its start it is killed, the exit code is -1 and standard error says so.
  std::chrono::milliseconds limit{90000};
};

// `env` entries are NAME=VALUE and override the test's own environment.
ToolRun RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const RunOptions& options = {});

// The lines of a run's output, without their ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
