// SPDX-License-Identifier: MIT
// The tool's whole command line: the global options and every command of the
// command table, ready to parse and run, or to describe to the shell.
#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "command.h"

namespace kestrane::tool::cli {

class CommandLine {
 public:
  CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Parses the arguments and runs the command they name; returns the exit
  // code after saying on standard error what went wrong, if anything did.
  int Run(int argc, char** argv);

  // A bash completion script offering the commands, options and values.
  void WriteBashCompletion(std::ostream& out) const;

 private:
  int RunParsed();

  CLI::App app_;
  ValueHints hints_;
  Globals globals_;
  std::string driver_;
  std::vector<std::pair<const CLI::App*, Action>> actions_;
};

}  // namespace kestrane::tool::cli
