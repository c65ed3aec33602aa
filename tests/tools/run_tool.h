// Runs the built kestrane-gsensor with arguments and extra environment, and
// collects its exit code, standard output and standard error.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `env` entries are NAME=VALUE and override the test's own environment.
// `interrupt_after_ms` > 0 sends SIGINT to the tool after that many milliseconds.
ToolRun RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                int interrupt_after_ms = 0);
