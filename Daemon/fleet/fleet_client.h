// SPDX-License-Identifier: MIT
// The daemon's own client for the fleet: it subscribes to the capture and
// the events through the sensor owner like any other client, so its
// settings bind others as theirs do, and turns what it gets into the
// metrics its endpoint serves and the messages it sends by MQTT.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "client_queue.h"
#include "daemon_protocol.h"
#include "metrics_endpoint.h"
#include "mqtt_publisher.h"
#include "mqtt_settings.h"
#include "sensor_owner.h"
#include "vibration_metrics.h"

namespace kestrane::daemon::fleet {

struct MqttOptions {
  MqttSettings settings;
  std::string queue_folder;  // where the events wait for the broker
  size_t queue_events = 10000;
  double summary_s = 10;
};

struct FleetOptions {
  std::string metrics_address;  // where the endpoint listens; empty: no endpoint
  std::optional<MqttOptions> mqtt;
  uint8_t rate_code = 0;  // BW_RATE
  uint8_t range_g = 2;
  bool full_resolution = true;
  double window_s = 1;
};

class FleetClient {
 public:
  // The server numbers its socket clients from 1.
  static constexpr ClientId kId = 0;
  // How often it asks for samples.
  static constexpr uint16_t kLatencyMs = 100;
  // How often it looks at the events: an event reaches the broker within
  // this and a drain of the FIFO ...
  static constexpr uint16_t kEventsLatencyMs = 10;
  // ... which is short when the FIFO is drained often: with MQTT, this often.
  static constexpr uint16_t kMqttLatencyMs = 20;
  // An event's peak is the largest acceleration of the samples this long before it was read.
  static constexpr double kPeakSpanS = 0.1;
  // A capture that ended on a failed transaction (a loose cable, a bus
  // another master hung) is started again after this, doubling to the most.
  static constexpr uint64_t kRestartUs = 1'000'000;
  static constexpr uint64_t kMostRestartUs = 30'000'000;

  // Listens, connects and subscribes, the event functions set up at their
  // usual values; nullptr with `why` when any of it fails.
  static std::unique_ptr<FleetClient> Start(SensorOwner& owner, const FleetOptions& options,
                                            std::ostream& log, std::string* why);
  ~FleetClient();
  FleetClient(const FleetClient&) = delete;
  FleetClient& operator=(const FleetClient&) = delete;

  void Take(const SharedBatch& batch);
  void CaptureEnded();
  void Events(const daemon_protocol::Events& events);
  // The summary, and the capture started again after it ended, when due.
  void Tick(uint64_t now_us);
  // When Tick next has something to do.
  std::optional<uint64_t> NextDueUs() const;

  // The metrics' endpoint; nullptr without one.
  MetricsEndpoint* Endpoint() { return endpoint_.get(); }

 private:
  FleetClient(SensorOwner& owner, const FleetOptions& options, std::ostream& log)
      : owner_(owner), options_(options), log_(log), metrics_(options.window_s) {}
  int StartCapture(std::string* why);
  bool Subscribe(std::string* why);

  SensorOwner& owner_;
  FleetOptions options_;
  std::ostream& log_;
  VibrationMetrics metrics_;
  std::unique_ptr<MetricsEndpoint> endpoint_;
  std::unique_ptr<MqttPublisher> mqtt_;
  std::deque<double> recent_;  // the newest samples' acceleration magnitudes, m/s^2
  uint64_t next_summary_us_ = 0;
  uint64_t restart_us_ = 0;        // when to start the capture again; 0: it runs
  uint64_t restart_delay_us_ = 0;  // the wait before that
};

}  // namespace kestrane::daemon::fleet
