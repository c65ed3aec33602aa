// SPDX-License-Identifier: MIT
// Writes the tool's bash completion script to the file named by its argument;
// run by the build.
#include <fstream>
#include <iostream>

#include "command_line.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_completion FILE\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::out | std::ios::trunc);
  kestrane::tool::cli::CommandLine().WriteBashCompletion(out);
  out.close();
  if (!out) {
    std::cerr << "write_completion: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
