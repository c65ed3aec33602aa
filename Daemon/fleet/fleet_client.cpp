// SPDX-License-Identifier: MIT
#include "fleet_client.h"

#include "Kestrane_Gsensor.h"

namespace kestrane::daemon::fleet {

namespace protocol = kestrane::daemon_protocol;

std::unique_ptr<FleetClient> FleetClient::Start(SensorOwner& owner, const FleetOptions& options,
                                                std::string* why) {
  std::unique_ptr<FleetClient> fleet(new FleetClient(owner, options));
  FleetClient* self = fleet.get();
  fleet->endpoint_ = MetricsEndpoint::Open(
      options.metrics_address,
      [self] {
        Exposition out;
        self->metrics_.WriteTo(out);
        return out.Text();
      },
      why);
  if (!fleet->endpoint_) return nullptr;
  owner.Join(kId, "kestrane-gsensord's metrics");
  protocol::Request capture;
  capture.op = protocol::Op::kCaptureStart;
  capture.rate = options.rate_code;
  capture.range_g = options.range_g;
  capture.full_resolution = options.full_resolution ? 1 : 0;
  capture.latency_ms = kLatencyMs;
  if (const protocol::Reply reply = owner.Handle(kId, capture); reply.result != KESTRANE_OK) {
    *why = "the metrics' capture cannot start: result " + std::to_string(reply.result);
    owner.Leave(kId);
    return nullptr;
  }
  protocol::Request events;
  events.op = protocol::Op::kEventsStart;
  events.latency_ms = kLatencyMs;
  owner.Handle(kId, events);
  fleet->metrics_.SetUp(true);
  return fleet;
}

FleetClient::~FleetClient() { owner_.Leave(kId); }

void FleetClient::Take(const SharedBatch& batch) {
  metrics_.Add({batch.head.first_n, batch.xyz, batch.head.g_per_count, batch.head.nominal_rate_hz,
                batch.head.period_s > 0 ? 1 / batch.head.period_s : batch.head.nominal_rate_hz});
}

void FleetClient::CaptureEnded() { metrics_.SetUp(false); }

void FleetClient::Events(uint8_t bits) { metrics_.AddEvents(bits); }

}  // namespace kestrane::daemon::fleet
