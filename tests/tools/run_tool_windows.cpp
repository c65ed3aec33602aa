// SPDX-License-Identifier: MIT
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_tool.h"

namespace {

// Runs the tool with CreateProcessW and hands back its exit code and both outputs as text. RunTool
// builds one quoted command line, sets the environment overrides on its own process for the child
// to inherit, waits without a time limit, puts the environment back, and then reads and deletes
// the temporary files. Since the overrides pass through this process's own environment, two calls
// must not overlap.
std::wstring Widen(const std::string& text) {
  // A length of -1 makes the count include the terminating null: "ab" gives size 3, cut back to 2
  // below.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  wide.resize(static_cast<size_t>(size - 1));
  return wide;
}

// The tool is built into the folder of this test program.
std::wstring ToolPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + Widen(KESTRANE_TOOL_PATH);
}

// One argument as the C runtime of the child will split it again.
std::wstring Quote(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: there each is doubled and one more escapes the
    // quote, so one backslash and a quote become three and a quote. Before other characters they
    // pass unchanged.
    quoted.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(ch);
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

constexpr int kStartAttempts = 3;
constexpr DWORD kStartRetryMs = 200;

HANDLE InheritableTempFile(std::wstring* name) {
  wchar_t folder[MAX_PATH], file[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"kgs", 0, file);
  *name = file;
  // TRUE makes the handle inheritable, without which the child could not write through it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

// Console output on Windows ends lines with CR LF; the tests compare lines.
std::string SlurpText(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream raw;
  raw << in.rdbuf();
  std::string text;
  for (const char ch : raw.str()) {
    if (ch != '\r') text.push_back(ch);
  }
  return text;
}

}  // namespace

// Interrupting and redirecting to a device are tested on Linux only.
ToolRun RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const RunOptions& options) {
  std::wstring out_path, err_path;
  HANDLE out = InheritableTempFile(&out_path);
  HANDLE err = InheritableTempFile(&err_path);

  std::wstring command_line = Quote(ToolPath());
  for (const auto& arg : args) command_line += L" " + Quote(Widen(arg));

  // The child inherits this environment; the overrides hold for its start only.
  std::vector<std::pair<std::wstring, std::wstring>> saved;
  for (const auto& entry : env) {
    const std::wstring wide = Widen(entry);
    const size_t equals = wide.find(L'=');
    const std::wstring name = wide.substr(0, equals);
    wchar_t old[4096];
    const DWORD length = GetEnvironmentVariableW(name.c_str(), old, 4096);
    saved.emplace_back(name, length ? std::wstring(old, length) : std::wstring());
    SetEnvironmentVariableW(name.c_str(), wide.substr(equals + 1).c_str());
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  ToolRun run;
  bool killed = false;
  // Under Wine on a loaded machine a start has failed now and then with
  // nothing started; it is tried again, and a start that keeps failing says why.
  DWORD start_error = 0;
  bool started = false;
  for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt) {
    if (attempt > 0) Sleep(kStartRetryMs);
    started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process) != 0;
    if (!started) start_error = GetLastError();
  }
  if (started) {
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.limit.count())) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &code);
      run.exit_code = static_cast<int>(code);
    } else {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      killed = true;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  for (const auto& [name, value] : saved) {
    SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
  CloseHandle(out);
  CloseHandle(err);
  run.out = SlurpText(out_path);
  run.err = SlurpText(err_path);
  if (killed) run.err += "[test] still running past its limit, killed\n";
  if (!started) {
    run.err += "[test] the tool did not start (" + std::to_string(kStartAttempts) +
               " tries): CreateProcess error " + std::to_string(start_error) + "\n";
  }
  DeleteFileW(out_path.c_str());
  DeleteFileW(err_path.c_str());
  return run;
}
