// SPDX-License-Identifier: MIT
#include <windows.h>

#include "process.h"

namespace kestrane::driver::process {

namespace {

constexpr DWORD kPauseMs = 1;

uint64_t TokenOf(DWORD pid, HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  return (static_cast<uint64_t>(pid) << 32) | created.dwLowDateTime;
}

DWORD PidOf(uint64_t token) { return static_cast<DWORD>(token >> 32); }

}  // namespace

uint64_t OwnToken() {
  static const uint64_t token = TokenOf(GetCurrentProcessId(), GetCurrentProcess());
  return token;
}

bool Alive(uint64_t token) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, PidOf(token));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // there, if not ours to look at
  const bool alive =
      WaitForSingleObject(process, 0) == WAIT_TIMEOUT && TokenOf(PidOf(token), process) == token;
  CloseHandle(process);
  return alive;
}

std::string Describe(uint64_t token) {
  std::string text = "process " + std::to_string(PidOf(token));
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, PidOf(token));
  if (process == nullptr) return text;
  char path[MAX_PATH];
  DWORD length = MAX_PATH;
  if (TokenOf(PidOf(token), process) == token && QueryFullProcessImageNameA(process, 0, path, &length)) {
    const std::string full(path, length);
    text += " (" + full.substr(full.find_last_of("\\/") + 1) + ")";
  }
  CloseHandle(process);
  return text;
}

// Sleep, not a spin: a waiter must not take a core (nor, under Wine, its server's).
void Pause() { Sleep(kPauseMs); }

}  // namespace kestrane::driver::process
