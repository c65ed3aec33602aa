// SPDX-License-Identifier: MIT
// What the fleet's programs declare and do alike: where the daemon is, the
// capture their figures come from, and serving until a signal ends them.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>

#include "fleet_client.h"

namespace kestrane::fleet {

inline constexpr int kFailed = 1;
inline constexpr int kUsageError = 2;

void AddDaemonOption(CLI::App& app, std::string* path);
void AddCaptureOptions(CLI::App& app, CaptureSettings* capture);

// Parses the command line: nullopt when the program goes on, else its exit
// code (0 for --help and --version, kUsageError for anything wrong).
std::optional<int> Parse(CLI::App& app, int argc, char** argv);

// Subscribes and serves until SIGTERM, SIGINT or SIGHUP; `started` says
// where, once it runs. The program's exit code.
int RunFleet(const FleetOptions& options, const std::function<void(const FleetClient&)>& started);

}  // namespace kestrane::fleet
