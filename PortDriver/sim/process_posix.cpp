// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "process.h"

namespace kestrane::driver::process {

namespace {

constexpr long kPauseNs = 50'000;

struct Stat {
  std::string name;
  char state = '?';
  uint64_t start_ticks = 0;
};

// /proc/PID/stat: "pid (name) state ppid ..." with the start time as field 22.
// The name may hold spaces and parentheses, so fields count from the last ')'.
bool ReadStat(pid_t pid, Stat* stat) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  stat->name = line.substr(open + 1, close - open - 1);
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  fields >> stat->state;
  for (int i = 4; i < 22 && fields >> field; ++i) {
  }
  return static_cast<bool>(fields >> stat->start_ticks);
}

uint64_t TokenOf(pid_t pid, uint64_t start_ticks) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 32) | (start_ticks & 0xFFFFFFFFu);
}

}  // namespace

uint64_t OwnToken() {
  // Worked out once per process: a forked child, a process of its own, works
  // out its own.
  static uint64_t cached = [] {
    pthread_atfork(nullptr, nullptr, [] { cached = 0; });
    return uint64_t{0};
  }();
  if (cached == 0) {
    const pid_t pid = getpid();
    Stat stat;
    cached = TokenOf(pid, ReadStat(pid, &stat) ? stat.start_ticks : 0);
  }
  return cached;
}

bool Alive(uint64_t token) {
  const auto pid = static_cast<pid_t>(token >> 32);
  Stat stat;
  if (pid <= 0 || !ReadStat(pid, &stat)) return false;
  // A zombie has ended; only its parent has not yet been told.
  return stat.state != 'Z' && stat.state != 'X' && TokenOf(pid, stat.start_ticks) == token;
}

std::string Describe(uint64_t token) {
  const auto pid = static_cast<pid_t>(token >> 32);
  std::string text = "process " + std::to_string(pid);
  Stat stat;
  if (ReadStat(pid, &stat) && TokenOf(pid, stat.start_ticks) == token) text += " (" + stat.name + ")";
  return text;
}

void Pause() {
  const timespec pause{0, kPauseNs};
  nanosleep(&pause, nullptr);
}

}  // namespace kestrane::driver::process
