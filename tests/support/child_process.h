// SPDX-License-Identifier: MIT
// A program started from a test that may run other threads. Everything the
// child needs (argument vector, environment, descriptors) is made before the
// fork, so between fork and exec the child calls only async-signal-safe
// functions: a child forked while another thread held the allocator's lock
// (as a sanitizer's runtime may) would otherwise block in it for ever.
// Every wait for it has a bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ChildUser {
  unsigned uid = 0, gid = 0;
  std::vector<unsigned> groups;
};

struct ChildSpec {
  std::vector<std::string> argv;                      // argv[0] is a path, or a name looked up in PATH
  std::vector<std::string> env;                       // NAME=VALUE, over the test's own environment
  int stdin_fd = -1, stdout_fd = -1, stderr_fd = -1;  // -1: the test's own
  std::optional<ChildUser> as_user{};                 // from root only; exit 127 when it may not
  bool dies_with_test = false;                        // SIGTERM when the test ends, even killed for hanging
};

// The child's pid, or -1 when it could not be forked or the program not found.
pid_t SpawnChild(const ChildSpec& spec);

// Waits at most `limit` for the child to end. True with its wait status; past
// the limit it is killed (SIGKILL), reaped, and false is returned.
bool WaitChild(pid_t pid, std::chrono::milliseconds limit, int* status);

// The exit code a shell would show: the code, or 128 + the signal.
int ExitCode(int status);

// A program expected to end soon (one that refuses to start): its exit code,
// or -1 when it did not end within 20 s, and what it said on standard error.
struct ProgramEnd {
  int exit_code = -1;
  std::string said;
};
ProgramEnd RunToItsEnd(const std::vector<std::string>& argv);
