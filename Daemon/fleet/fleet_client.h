// SPDX-License-Identifier: MIT
// The daemon's own client for the fleet: it subscribes to the capture and
// the events through the sensor owner like any other client, so its
// settings bind others as theirs do, and turns what it gets into the
// metrics its endpoint serves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client_queue.h"
#include "metrics_endpoint.h"
#include "sensor_owner.h"
#include "vibration_metrics.h"

namespace kestrane::daemon::fleet {

struct FleetOptions {
  std::string metrics_address;  // where the endpoint listens
  uint8_t rate_code = 0;        // BW_RATE
  uint8_t range_g = 2;
  bool full_resolution = true;
  double window_s = 1;
};

class FleetClient {
 public:
  // The server numbers its socket clients from 1.
  static constexpr ClientId kId = 0;
  // How often it asks for samples and looks at the events.
  static constexpr uint16_t kLatencyMs = 100;

  // Listens and subscribes; nullptr with `why` when either fails.
  static std::unique_ptr<FleetClient> Start(SensorOwner& owner, const FleetOptions& options,
                                            std::string* why);
  ~FleetClient();
  FleetClient(const FleetClient&) = delete;
  FleetClient& operator=(const FleetClient&) = delete;

  void Take(const SharedBatch& batch);
  void CaptureEnded();
  void Events(uint8_t bits);

  MetricsEndpoint& Endpoint() { return *endpoint_; }

 private:
  FleetClient(SensorOwner& owner, const FleetOptions& options) : owner_(owner), metrics_(options.window_s) {}
  SensorOwner& owner_;
  VibrationMetrics metrics_;
  std::unique_ptr<MetricsEndpoint> endpoint_;
};

}  // namespace kestrane::daemon::fleet
