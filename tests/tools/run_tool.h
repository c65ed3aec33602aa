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
// `interrupt_after_lines` > 0 sends SIGINT to the tool once it has written
// that many lines to standard output.
ToolRun RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                int interrupt_after_lines = 0);
