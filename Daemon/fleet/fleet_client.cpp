// SPDX-License-Identifier: MIT
#include "fleet_client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "monotonic.h"

namespace kestrane::daemon::fleet {

namespace protocol = kestrane::daemon_protocol;
using namespace kestrane::adxl345;

namespace {

// ISO 8601 UTC, to the millisecond, of the wall clock `ago_s` seconds ago.
std::string UtcAgo(double ago_s) {
  const auto then =
      std::chrono::system_clock::now() -
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(ago_s));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(then.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

protocol::Request Ask(protocol::Op op) {
  protocol::Request request;
  request.op = op;
  return request;
}

}  // namespace

std::unique_ptr<FleetClient> FleetClient::Start(SensorOwner& owner, const FleetOptions& options,
                                                std::ostream& log, std::string* why) {
  std::unique_ptr<FleetClient> fleet(new FleetClient(owner, options, log));
  FleetClient* self = fleet.get();
  if (!options.metrics_address.empty()) {
    fleet->endpoint_ = MetricsEndpoint::Open(
        options.metrics_address,
        [self] {
          Exposition out;
          self->metrics_.WriteTo(out);
          return out.Text();
        },
        why);
    if (!fleet->endpoint_) return nullptr;
  }
  if (options.mqtt) {
    auto journal = EventJournal::Open(options.mqtt->queue_folder, options.mqtt->queue_events, why);
    if (!journal) return nullptr;
    if (journal->Unreadable() > 0)
      log << "kestrane-gsensord: MQTT: " << journal->Unreadable()
          << " events kept by the previous run are lost: torn by a crash, or out of order" << std::endl;
    fleet->mqtt_ = MqttPublisher::Start(options.mqtt->settings, std::move(journal), log, why);
    if (!fleet->mqtt_) return nullptr;
  }
  owner.Join(kId, "kestrane-gsensord's fleet client");
  if (!fleet->Subscribe(why)) {
    owner.Leave(kId);
    return nullptr;
  }
  fleet->metrics_.SetUp(true);
  return fleet;
}

// The capture, then the event functions set up with their interrupts off,
// as the datasheet asks (the rate and measurement are the capture's): all
// again after a failure, for a part that lost power lost its settings.
int FleetClient::StartCapture(std::string* why) {
  protocol::Request capture = Ask(protocol::Op::kCaptureStart);
  capture.rate = options_.rate_code;
  capture.range_g = options_.range_g;
  capture.full_resolution = options_.full_resolution ? 1 : 0;
  capture.latency_ms = mqtt_ ? kMqttLatencyMs : kLatencyMs;
  std::vector<protocol::Request> steps{capture};
  const auto write = [&](uint8_t reg, uint8_t value) {
    protocol::Request request = Ask(protocol::Op::kWrite);
    request.reg = reg;
    request.value = value;
    steps.push_back(request);
  };
  write(kRegIntEnable, 0);
  for (const SetupStep& step : EventSetupSteps(EventSettings{})) write(step.reg, step.value);
  protocol::Request clear = Ask(protocol::Op::kRead);
  clear.reg = kRegIntSource;  // nothing from before counts
  steps.push_back(clear);
  write(kRegIntEnable, kIntLatchedEvents);
  for (const protocol::Request& step : steps) {
    if (const int result = owner_.Handle(kId, step).result; result != KESTRANE_OK) {
      char reg[8];
      std::snprintf(reg, sizeof reg, "0x%02X", step.reg);
      *why = step.op == protocol::Op::kCaptureStart
                 ? "the fleet's capture cannot start: result " + std::to_string(result)
                 : "the fleet's events cannot be set up: register " + std::string(reg) + ", result " +
                       std::to_string(result);
      return result;
    }
  }
  return KESTRANE_OK;
}

bool FleetClient::Subscribe(std::string* why) {
  if (StartCapture(why) != KESTRANE_OK) return false;
  protocol::Request events = Ask(protocol::Op::kEventsStart);
  events.latency_ms = kEventsLatencyMs;
  if (const int result = owner_.Handle(kId, events).result; result != KESTRANE_OK) {
    *why = "the fleet's events cannot be watched: result " + std::to_string(result);
    return false;
  }
  return true;
}

FleetClient::~FleetClient() {
  mqtt_.reset();
  owner_.Leave(kId);
}

void FleetClient::Take(const SharedBatch& batch) {
  const double rate_hz = batch.head.period_s > 0 ? 1 / batch.head.period_s : batch.head.nominal_rate_hz;
  metrics_.Add({batch.head.first_n, batch.xyz, batch.head.g_per_count, batch.head.nominal_rate_hz, rate_hz});
  const double scale = batch.head.g_per_count * kStandardGravity;
  const auto most = static_cast<size_t>(std::max(1.0, std::round(kPeakSpanS * batch.head.nominal_rate_hz)));
  for (size_t i = 0; i + 2 < batch.xyz.size(); i += 3) {
    recent_.push_back(scale * std::hypot(batch.xyz[i], batch.xyz[i + 1], batch.xyz[i + 2]));
    if (recent_.size() > most) recent_.pop_front();
  }
}

void FleetClient::CaptureEnded() {
  metrics_.SetUp(false);
  restart_delay_us_ = kRestartUs;
  restart_us_ = NowUs() + restart_delay_us_;
  log_ << "kestrane-gsensord: the fleet's capture stopped on a failed transaction; starting it again in "
       << restart_delay_us_ / 1'000'000 << " s" << std::endl;
}

void FleetClient::Events(const protocol::Events& events) {
  metrics_.AddEvents(events.bits);
  if (!mqtt_) return;
  const double now_s = static_cast<double>(NowUs()) / kUsPerSecond;
  const double peak = recent_.empty() ? 0 : *std::max_element(recent_.begin(), recent_.end());
  std::vector<nlohmann::json> told;
  for (const EventName& kind : kEventNames) {
    if ((events.bits & kind.bit) == 0) continue;
    told.push_back({{"kind", kind.name},
                    {"axes", EventAxes(kind.bit, events.act_tap_status)},
                    {"peak_m_s2", std::round(peak * 1e3) / 1e3},
                    {"utc", UtcAgo(now_s - events.monotonic_s)},
                    {"monotonic_s", events.monotonic_s}});
  }
  mqtt_->PublishEvents(std::move(told));
}

void FleetClient::Tick(uint64_t now_us) {
  if (restart_us_ != 0 && now_us >= restart_us_) {
    std::string why;
    if (StartCapture(&why) == KESTRANE_OK) {
      restart_us_ = 0;
      recent_.clear();
      metrics_.SetUp(true);
      log_ << "kestrane-gsensord: the fleet's capture runs again" << std::endl;
    } else {
      restart_delay_us_ = std::min(2 * restart_delay_us_, kMostRestartUs);
      restart_us_ = now_us + restart_delay_us_;
    }
  }
  if (!mqtt_) return;
  const auto every_us = static_cast<uint64_t>(options_.mqtt->summary_s * kUsPerSecond);
  if (next_summary_us_ == 0) next_summary_us_ = now_us + every_us;
  if (now_us < next_summary_us_) return;
  next_summary_us_ = now_us + every_us;
  nlohmann::json summary = metrics_.Summary();
  summary["utc"] = UtcAgo(0);
  mqtt_->PublishSummary(summary);
}

std::optional<uint64_t> FleetClient::NextDueUs() const {
  std::optional<uint64_t> due;
  if (restart_us_ != 0) due = restart_us_;
  if (mqtt_) due = std::min(due.value_or(UINT64_MAX), next_summary_us_ == 0 ? NowUs() : next_summary_us_);
  return due;
}

}  // namespace kestrane::daemon::fleet
