// SPDX-License-Identifier: MIT
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "failure.h"
#include "selected_sensor.h"
#include "system.h"

namespace kestrane::tool::sys {

namespace {

std::atomic<bool>* g_stop = nullptr;
HANDLE g_wake = nullptr;  // set by Ctrl-C, so a sleep ends at once

// Windows ends the process as soon as the handler of a close, log-off or
// shutdown event returns; waiting here lets the main thread put the sensor's
// registers back and exit first, within the grace Windows gives (5 s).
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_stop->store(true);
      SetEvent(g_wake);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      g_stop->store(true);
      SetEvent(g_wake);
      Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

std::string Narrow(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                      nullptr);
  return text;
}

}  // namespace

double NowSeconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool SyncFile(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool synced = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return synced;
}

// MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
bool OutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }
bool ErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int CreateNew(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool RenameDurably(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a taken name is refused.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return true;
  errno = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EIO;
  return false;
}

void UtcTime(std::time_t seconds, std::tm* utc) { gmtime_s(utc, &seconds); }

void SleepUntil(double deadline, const std::atomic<bool>& stop) {
  for (double left = deadline - NowSeconds(); left > 0 && !stop; left = deadline - NowSeconds()) {
    const auto ms = static_cast<DWORD>(left * 1000.0) + 1;
    if (g_wake != nullptr) {
      WaitForSingleObject(g_wake, ms);
    } else {
      Sleep(ms);
    }
  }
}

void CatchInterrupt(std::atomic<bool>* stop) {
  g_stop = stop;
  g_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// A console program whose pipe reader has gone just ends, with nothing to say.
int EndForClosedOutput() { return kExitDevice; }

void ChooseBackend(const std::string& name) { _putenv_s(kPortDriverVariable, name.c_str()); }

// Windows reaches the real sensor only through the third-party driver, chosen
// by no name here; programs of ours meet in the simulated sensor's claim.
std::unique_ptr<SensorClaim::Held> ClaimRealSensor(const std::string& /*backend*/, bool* taken) {
  *taken = true;
  return nullptr;
}

// The driver the library loaded: inpoutx64.dll, or ours for PawnIO. A
// binding that failed leaves the driver loaded, so this finds what was tried.
namespace {
HMODULE LoadedDriver() {
  for (const char* file : {KESTRANE_PORT_DRIVER_FILE, KESTRANE_PAWNIO_DRIVER_FILE}) {
    if (const HMODULE driver = GetModuleHandleA(file)) return driver;
  }
  return nullptr;
}
}  // namespace

std::optional<std::string> LoadedDriverPath() {
  const HMODULE driver = LoadedDriver();
  if (driver == nullptr) return std::nullopt;
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = GetModuleFileNameW(driver, path.data(), static_cast<DWORD>(path.size()))) == path.size()) {
    path.resize(path.size() * 2);
  }
  path.resize(length);
  return Narrow(path);
}

std::optional<std::string> DriverHostReason() {
  const HMODULE driver = LoadedDriver();
  if (driver == nullptr) return std::nullopt;
  using Ask = int (*)(uint32_t*, char*, uint32_t);
  const auto ask =
      reinterpret_cast<Ask>(reinterpret_cast<void*>(GetProcAddress(driver, "KestraneHostFeatures")));
  char why[200] = "";
  uint32_t features = 0;
  if (ask == nullptr || ask(&features, why, sizeof why) != 1) return std::nullopt;
  return std::string(why);
}

std::string DriverTroubleHints() {
  return "the real inpoutx64.dll installs its kernel driver on its first run, which needs an "
         "elevated prompt (Run as administrator) once; Memory Integrity (HVCI) or the vulnerable "
         "driver blocklist can refuse that driver (Windows Security > Device security > Core "
         "isolation)";
}

// cmd's mkdir makes the folders between as well.
const char* MakeFolderCommand() { return "mkdir"; }

std::string DaemonStatus(std::string* /*socket_path*/) {
  throw DeviceError("there is no kestrane-gsensord on Windows: every program drives the sensor itself");
}

}  // namespace kestrane::tool::sys
