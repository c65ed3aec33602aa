// SPDX-License-Identifier: MIT
#include <link.h>
#include <signal.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "system.h"

namespace kestrane::tool::sys {

namespace {

std::atomic<bool>* g_stop = nullptr;

void OnInterrupt(int) { g_stop->store(true); }

}  // namespace

double NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void SleepUntil(double deadline, const std::atomic<bool>& stop) {
  if (stop) return;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline);
  ts.tv_nsec = static_cast<long>((deadline - static_cast<double>(ts.tv_sec)) * 1e9);
  // The interrupt handler is installed without SA_RESTART, so Ctrl-C cuts this short.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

void CatchInterrupt(std::atomic<bool>* stop) {
  g_stop = stop;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal must not leave the sensor in a borrowed state either.
  sigaction(SIGHUP, &action, nullptr);
}

// The driver reads its setting when it is loaded, which is at the first library call.
void ChooseBackend(const std::string& name) { setenv("KESTRANE_PORT_DRIVER", name.c_str(), 1); }

std::optional<std::string> LoadedDriverPath() {
  std::optional<std::string> found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* slash = std::strrchr(info->dlpi_name, '/');
        if (slash != nullptr && std::strcmp(slash + 1, "libinpoutx64.so") == 0) {
          *static_cast<std::optional<std::string>*>(data) = info->dlpi_name;
          return 1;
        }
        return 0;
      },
      &found);
  return found;
}

// The driver itself has said why on standard error.
std::string DriverTroubleHints() { return {}; }

}  // namespace kestrane::tool::sys
