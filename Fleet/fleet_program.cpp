// SPDX-License-Identifier: MIT
#include "fleet_program.h"

#include <iostream>
#include <vector>

#include "adxl345.h"
#include "daemon_socket.h"
#include "ending_signals.h"
#include "piix4_smbus.h"

namespace kestrane::fleet {

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int /*signal*/) { g_stop = 1; }

// The output rates the bus empties without loss, in Hz, as the rate codes
// give them: a loss starts every window anew, so a faster rate gives no figure.
std::vector<double> LosslessRatesHz() {
  std::vector<double> rates;
  for (uint8_t code = 0;
       code <= adxl345::kBwRateRateMask && adxl345::OutputRateHz(code) <= piix4::kMostLosslessCaptureHz;
       ++code)
    rates.push_back(adxl345::OutputRateHz(code));
  return rates;
}

std::vector<int> RangesG() {
  std::vector<int> ranges;
  for (uint8_t code = 0; code <= adxl345::kDataFormatRangeMask; ++code)
    ranges.push_back(adxl345::RangeG(code));
  return ranges;
}

}  // namespace

void AddDaemonOption(CLI::App& app, std::string* path) {
  const auto order = daemon_socket::SearchOrder();
  app.add_option("--daemon", *path,
                 "The socket of the kestrane-gsensord to subscribe at (default: " + order[0] + ", else " +
                     order[1] + ")");
}

void AddCaptureOptions(CLI::App& app, CaptureSettings* capture) {
  app.add_option("--metrics-rate", capture->rate_hz, "The output rate the figures' capture runs at, in Hz")
      ->check(CLI::IsMember(LosslessRatesHz()))
      ->default_val(capture->rate_hz);
  app.add_option("--metrics-range", capture->range_g, "The range of the figures' capture, in g")
      ->check(CLI::IsMember(RangesG()))
      ->default_val(capture->range_g);
  app.add_option("--metrics-window", capture->window_s, "The seconds each vibration figure covers")
      ->check(CLI::Range(0.1, 60.0))
      ->default_val(capture->window_s);
}

std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  app.set_version_flag("--version", KESTRANE_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version end well; any other parse error is a usage error.
    return app.exit(e) == 0 ? 0 : kUsageError;
  }
  return std::nullopt;
}

int RunFleet(const FleetOptions& options, const std::function<void(const FleetClient&)>& started) {
  // Between two whole steps, so a subscription is never left half made.
  const sigset_t while_waiting = HoldEndingSignals(OnSignal);

  std::string why;
  const auto fleet = FleetClient::Start(options, std::cerr, &why);
  if (!fleet) {
    std::cerr << options.program << ": " << why << '\n';
    return kFailed;
  }
  std::cerr << options.program << ": subscribed at " << fleet->DaemonPath() << std::endl;
  started(*fleet);
  const bool served = fleet->Run(g_stop, while_waiting);
  std::cerr << options.program << ": stopped" << std::endl;
  return served ? 0 : kFailed;
}

}  // namespace kestrane::fleet
