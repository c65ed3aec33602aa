// SPDX-License-Identifier: MIT
// What the fleet's programs share: an ordinary client of the daemon that
// subscribes to the capture and the events like any other, so its settings
// bind others as theirs do, and turns what it gets into the metrics an
// endpoint serves or the messages it sends by MQTT. It holds no right to
// the bus; the daemon, which does, holds no network socket.
#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "daemon_link.h"
#include "metrics_endpoint.h"
#include "modbus_server.h"
#include "mqtt_publisher.h"
#include "mqtt_settings.h"
#include "vibration_metrics.h"

namespace kestrane::fleet {

struct MqttOptions {
  MqttSettings settings{};
  std::string queue_folder{};  // where the events wait for the broker
  size_t queue_events = 10000;
  double summary_s = 10;
};

// The capture the figures come from, and what each covers.
struct CaptureSettings {
  double rate_hz = 400;
  // Full resolution keeps 3.9 mg per count at every range: the widest clips no shock.
  int range_g = 16;
  double window_s = 1;
};

struct FleetOptions {
  std::string program{};          // its name, in the daemon's status and the log
  std::string daemon_path{};      // the daemon's socket; empty: the user's, then the system's
  std::string metrics_address{};  // where the endpoint listens; empty: no endpoint
  std::optional<MqttOptions> mqtt{};
  std::optional<ModbusSettings> modbus{};
  CaptureSettings capture{};
};

class FleetClient {
 public:
  // How often it asks for samples.
  static constexpr uint16_t kLatencyMs = 100;
  // How often the daemon looks at the events: an event reaches the broker
  // within this and a drain of the FIFO ...
  static constexpr uint16_t kEventsLatencyMs = 10;
  // ... which is short when the FIFO is drained often: with MQTT, this often.
  static constexpr uint16_t kMqttLatencyMs = 20;
  // An event's peak is the largest acceleration of the samples this long before it was read ...
  static constexpr double kPeakSpanS = 0.1;
  // ... and a tap's shock figures are of the pulse in these last samples, their baselines
  // (medians) off: room for the fall before an impact, of up to half of it (4.9 m).
  static constexpr double kShockSpanS = 2;
  // A capture that ended on a failed transaction (a loose cable, a bus
  // another master hung), or a daemon gone, is tried again after this,
  // doubling to the most.
  static constexpr uint64_t kRestartUs = 1'000'000;
  static constexpr uint64_t kMostRestartUs = 30'000'000;
  // A setup refused as busy beside another's is tried again this often, this many times.
  static constexpr int kSetUpTries = 5;
  static constexpr std::chrono::milliseconds kSetUpRetry{20};

  // Listens, connects and subscribes, the event functions set up at their
  // usual values; nullptr with `why` when any of it fails.
  static std::unique_ptr<FleetClient> Start(const FleetOptions& options, std::ostream& log, std::string* why);
  ~FleetClient();
  FleetClient(const FleetClient&) = delete;
  FleetClient& operator=(const FleetClient&) = delete;

  // Serves until `stop` is set (signals come in only while it waits, as
  // `while_waiting` lets them); false when it could not wait.
  bool Run(const volatile sig_atomic_t& stop, const sigset_t& while_waiting);

  // The metrics' endpoint; nullptr without one.
  const MetricsEndpoint* Endpoint() const { return endpoint_.get(); }
  // The Modbus server; nullptr without one.
  const ModbusServer* Modbus() const { return modbus_.get(); }
  // The daemon's socket it subscribed at.
  const std::string& DaemonPath() const { return daemon_path_; }

 private:
  FleetClient(const FleetOptions& options, std::ostream& log)
      : options_(options), log_(log), metrics_(options.capture.window_s) {}
  bool Connect(std::string* why);
  bool Subscribe(std::string* why);
  int StartCapture(std::string* why);
  void Take(const daemon_protocol::Batch& batch, std::span<const int16_t> xyz);
  void Events(const daemon_protocol::Events& events);
  // The largest acceleration magnitude of the last kPeakSpanS of samples, m/s^2.
  double RecentPeakM_s2() const;
  // A tap's figures in the field's terms; nothing with too few samples.
  std::optional<nlohmann::json> ShockFigures() const;
  // Down until the capture runs again: after `delay_us`, then twice as long each time it fails.
  void Down(const std::string& why);
  // The summary, and the capture started again after it ended, when due.
  void Tick(uint64_t now_us);
  std::optional<uint64_t> NextDueUs() const;
  // Until the next due work, the endpoint's (`http_due_us`) included.
  std::optional<int> TimeoutMs(std::optional<uint64_t> http_due_us) const;
  void Say(const std::string& line) const;

  FleetOptions options_;
  std::ostream& log_;
  std::string daemon_path_;
  std::unique_ptr<DaemonLink> link_;
  VibrationMetrics metrics_;
  std::unique_ptr<MetricsEndpoint> endpoint_;
  std::unique_ptr<MqttPublisher> mqtt_;
  std::unique_ptr<ModbusServer> modbus_;
  std::deque<std::array<double, 3>> recent_;  // the newest samples, in g, kShockSpanS of them
  double g_per_count_ = 0;
  double rate_hz_ = 0;  // as the part's clock runs
  uint64_t next_summary_us_ = 0;
  uint64_t restart_us_ = 0;        // when to subscribe again; 0: it runs
  uint64_t restart_delay_us_ = 0;  // the wait before that
};

}  // namespace kestrane::fleet
