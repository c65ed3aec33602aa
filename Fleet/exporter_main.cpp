// SPDX-License-Identifier: MIT
// kestrane-gsensor-exporter: the sensor's vibration figures and event counts
// for Prometheus, served over HTTP by an ordinary client of kestrane-gsensord.
#include <iostream>

#include "fleet_program.h"
#include "metrics_endpoint.h"

namespace fleet = kestrane::fleet;

// Gathers the command line into one FleetOptions, writing through pointers into the same struct
// that is passed on, and refuses a bad metrics address before any socket is opened or the daemon
// is contacted. A parse that ends the program, --help included, returns its own exit code.
// RunFleet then serves until a signal.
int main(int argc, char** argv) {
  CLI::App app{
      "Serves the G-sensor's vibration figures and event counts to Prometheus, as a client of "
      "kestrane-gsensord.",
      "kestrane-gsensor-exporter"};
  fleet::FleetOptions options{.program = "kestrane-gsensor-exporter"};
  fleet::AddDaemonOption(app, &options.daemon_path);
  app.add_option("--metrics", options.metrics_address,
                 "Serve Prometheus metrics at PORT (loopback), HOST:PORT or [IPv6]:PORT")
      ->required();
  fleet::AddCaptureOptions(app, &options.capture);
  if (const auto exit_code = fleet::Parse(app, argc, argv)) return *exit_code;
  std::string why;
  if (!fleet::MetricsEndpoint::Check(options.metrics_address, &why)) {
    std::cerr << options.program << ": " << why << '\n';
    return fleet::kUsageError;
  }
  // The callback runs after FleetClient::Start has succeeded, which fails if a requested endpoint
  // cannot be opened.
  return fleet::RunFleet(options, [&](const fleet::FleetClient& client) {
    std::cerr << options.program << ": Prometheus metrics at http://" << client.Endpoint()->Address()
              << "/metrics" << std::endl;
  });
}
