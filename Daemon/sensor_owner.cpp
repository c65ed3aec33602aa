// SPDX-License-Identifier: MIT
#include "sensor_owner.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "monotonic.h"

namespace kestrane::daemon {

namespace protocol = kestrane::daemon_protocol;
using namespace kestrane::adxl345;

namespace {

// A drain before the FIFO is half full leaves the other half for a late one.
constexpr double kFifoMarginFraction = 0.5;

bool In(const auto& registers, uint8_t reg) {
  return std::find(registers.begin(), registers.end(), reg) != registers.end();
}

bool IsDataRegister(uint8_t reg) { return reg >= kRegDataX0 && reg <= kRegDataZ1; }

}  // namespace

SensorOwner::~SensorOwner() { Shutdown(); }

void SensorOwner::Join(ClientId client, std::string who) { clients_[client] = Client{std::move(who)}; }

void SensorOwner::Leave(ClientId client) {
  StopCaptureFor(client);
  clients_.erase(client);
}

void SensorOwner::Shutdown() {
  for (auto& [id, client] : clients_) client.capture_latency_ms = 0;
  if (capture_.running && G_Sensor_Capture_Stop() == KESTRANE_OK && saved_) saved_->Forget();
  capture_ = {};
  clients_.clear();
}

bool SensorOwner::Captures(ClientId client) const {
  const auto found = clients_.find(client);
  return found != clients_.end() && found->second.capture_latency_ms != 0;
}

std::vector<ClientId> SensorOwner::CaptureSubscribers() const {
  std::vector<ClientId> ids;
  for (const auto& [id, client] : clients_) {
    if (client.capture_latency_ms != 0) ids.push_back(id);
  }
  return ids;
}

std::string SensorOwner::HolderOf(ClientId client, uint8_t reg, uint8_t changed) const {
  if (changed == 0) return {};  // no change: nobody is disturbed
  std::string holders;
  const auto name = [&](const std::string& what) { holders += (holders.empty() ? "" : "; ") + what; };
  const bool moves_data =
      In(kOffsetRegisters, reg) || (reg == kRegDataFormat && (changed & kDataFormatSelfTest));
  if (capture_.running && (In(kCaptureRegisters, reg) || moves_data)) {
    for (const auto& [id, other] : clients_) {
      if (id != client && other.capture_latency_ms != 0) name("the capture of " + other.who);
    }
  }
  if (In(kEventRegisters, reg) || moves_data) {
    for (const auto& [id, other] : clients_) {
      if (id != client && other.events_held) name("the events of " + other.who);
    }
  }
  return holders;
}

// The part's INT_SOURCE is read for everyone: its latched events go into
// each client's copy. `state` gets the bits that tell the FIFO's state.
int SensorOwner::LatchEvents(uint8_t* state) {
  uint8_t bits = 0;
  const int result = G_Sensor_Read(kRegIntSource, &bits);
  if (result != KESTRANE_OK) return result;
  for (auto& [id, client] : clients_) client.latched |= bits & kIntLatchedEvents;
  *state = bits & static_cast<uint8_t>(~kIntLatchedEvents);
  return KESTRANE_OK;
}

// A client's read of INT_SOURCE tells it its own copy, once.
int SensorOwner::ReadIntSource(ClientId client, uint8_t* value) {
  uint8_t state = 0;
  if (const int result = LatchEvents(&state); result != KESTRANE_OK) return result;
  *value = state | std::exchange(clients_.at(client).latched, 0);
  return KESTRANE_OK;
}

int SensorOwner::Read(ClientId client, uint8_t reg, uint8_t* value) {
  if (reg == kRegIntSource) return ReadIntSource(client, value);
  if (capture_.running && reg == kRegFifoStatus) {
    // The FIFO is the capture's: nothing in it is for register reads.
    *value = 0;
    return KESTRANE_OK;
  }
  if (capture_.running && IsDataRegister(reg)) {
    // The newest sample, taken from nobody.
    if (!capture_.have_newest) return G_Sensor_Read(reg, value);
    const int offset = reg - kRegDataX0;
    const auto word = static_cast<uint16_t>(capture_.newest[offset / 2]);
    *value = static_cast<uint8_t>(offset % 2 == 0 ? word & 0xFF : word >> 8);
    return KESTRANE_OK;
  }
  return G_Sensor_Read(reg, value);
}

int SensorOwner::Write(ClientId client, uint8_t reg, uint8_t value, std::string* holder) {
  if (!HolderOf(client, reg).empty()) {
    uint8_t current = 0;
    if (const int result = G_Sensor_Read(reg, &current); result != KESTRANE_OK) return result;
    // Refused only where it changes what another sees: nothing, or a bit nobody depends on, is no
    // harm; nor is measurement turned on, which every capture and event function runs with (two
    // watchers setting up at once each held the events the other's measurement would start).
    const bool starts_measuring =
        reg == kRegPowerCtl && (current ^ value) == kPowerCtlMeasure && (value & kPowerCtlMeasure) != 0;
    if (std::string holders = HolderOf(client, reg, current ^ value); !holders.empty() && !starts_measuring) {
      *holder = std::move(holders);
      return KESTRANE_BUSY;
    }
  }
  const int result = G_Sensor_Write(reg, value);
  if (result == KESTRANE_OK && reg == kRegIntEnable) clients_.at(client).events_held = value != 0;
  return result;
}

int SensorOwner::StartCapture(ClientId client, const protocol::Request& request, std::string* holder,
                              uint64_t* first_n) {
  Client& self = clients_.at(client);
  if (self.capture_latency_ms != 0) return KESTRANE_REFUSED;
  if (capture_.running) {
    if (request.rate != capture_.rate || request.range_g != capture_.range_g ||
        request.full_resolution != capture_.full_resolution) {
      // What would let it join instead.
      char settings[96];
      std::snprintf(settings, sizeof settings, " at %g Hz, +-%d g, %s (ask the same to join it)",
                    OutputRateHz(capture_.rate), capture_.range_g,
                    capture_.full_resolution ? "full resolution" : "10 bits");
      *holder = HolderOf(client, kRegBwRate) + settings;
      return KESTRANE_BUSY;
    }
  } else {
    if (const std::string holders = HolderOf(client, kRegBwRate); !holders.empty()) {
      uint8_t rate = 0;
      if (const int result = G_Sensor_Read(kRegBwRate, &rate); result != KESTRANE_OK) return result;
      if ((rate & kBwRateRateMask) != request.rate || (rate & kBwRateLowPower) != 0) {
        *holder = holders;
        return KESTRANE_BUSY;
      }
    }
    KeepSaved();
    const int result = G_Sensor_Capture_Start(request.rate, request.range_g, request.full_resolution);
    if (result != KESTRANE_OK) return result;
    capture_ = {true, request.rate, request.range_g, request.full_resolution, 0, NowUs(), {}, false};
  }
  self.capture_latency_ms = std::max<uint16_t>(request.latency_ms, 1);
  *first_n = capture_.next_n;
  return KESTRANE_OK;
}

// Best effort: a disk that refuses the file costs only the rescue after a kill -9.
void SensorOwner::KeepSaved() {
  if (!saved_) return;
  // A file left by a capture that could not put everything back holds the originals: it stays.
  if (std::ifstream(saved_->Path()).good()) return;
  SavedRegisters values;
  for (const uint8_t reg : kCaptureRegisters) {
    uint8_t value = 0;
    if (G_Sensor_Read(reg, &value) != KESTRANE_OK) return;  // the start says why
    values.emplace_back(reg, value);
  }
  saved_->Keep(values);
}

void SensorOwner::StopCaptureFor(ClientId client) {
  const auto found = clients_.find(client);
  if (found == clients_.end() || found->second.capture_latency_ms == 0) return;
  found->second.capture_latency_ms = 0;
  if (capture_.running && CaptureSubscribers().empty()) {
    if (G_Sensor_Capture_Stop() == KESTRANE_OK && saved_) saved_->Forget();
    capture_ = {};
  }
}

protocol::Reply SensorOwner::Handle(ClientId client, const protocol::Request& request) {
  protocol::Reply reply;
  reply.op = request.op;
  std::string holder;
  switch (request.op) {
    case protocol::Op::kRead:
      reply.result = Read(client, request.reg, &reply.value);
      break;
    case protocol::Op::kWrite:
      reply.result = Write(client, request.reg, request.value, &holder);
      break;
    case protocol::Op::kInit:
      // Measurement on, as InitAccelerometer sets it; refused like a write
      // where it would change another's settings.
      reply.result = HolderOf(client, kRegPowerCtl).empty()
                         ? InitAccelerometer()
                         : Write(client, kRegPowerCtl, kPowerCtlMeasure, &holder);
      break;
    case protocol::Op::kAxes:
      if (capture_.running && capture_.have_newest) {
        reply.x = capture_.newest[0];
        reply.y = capture_.newest[1];
        reply.z = capture_.newest[2];
        reply.result = KESTRANE_OK;
      } else {
        reply.result = G_Sensor_XYZ_Axes(&reply.x, &reply.y, &reply.z);
      }
      break;
    case protocol::Op::kHostFeatures:
      reply.result = Get_Host_Features(&reply.features);
      break;
    case protocol::Op::kCaptureStart:
      reply.result = StartCapture(client, request, &holder, &reply.first_n);
      break;
    case protocol::Op::kCaptureStop:
      reply.result = Captures(client) ? KESTRANE_OK : KESTRANE_REFUSED;
      StopCaptureFor(client);
      break;
    case protocol::Op::kEventsStart:
      clients_.at(client).events_latency_ms = std::max<uint16_t>(request.latency_ms, 1);
      next_events_us_ = NowUs();
      reply.result = KESTRANE_OK;
      break;
    case protocol::Op::kEventsStop:
      clients_.at(client).events_latency_ms = 0;
      reply.result = KESTRANE_OK;
      break;
    default:
      reply.result = KESTRANE_REFUSED;
      break;
  }
  if (reply.result == KESTRANE_BUSY && !holder.empty()) {
    holder.copy(reply.holder, sizeof reply.holder - 1);
  }
  return reply;
}

uint64_t SensorOwner::DrainIntervalUs() const {
  uint64_t interval_us =
      static_cast<uint64_t>(kFifoDepth * kFifoMarginFraction / OutputRateHz(capture_.rate) * kUsPerSecond);
  for (const auto& [id, client] : clients_) {
    if (client.capture_latency_ms != 0)
      interval_us = std::min<uint64_t>(interval_us, client.capture_latency_ms * kUsPerMs);
  }
  return interval_us;
}

std::optional<uint64_t> SensorOwner::NextDrainUs() const {
  if (!capture_.running) return std::nullopt;
  return capture_.next_drain_us;
}

void SensorOwner::BeginDrain() {
  if (capture_.running) capture_.next_drain_us = NowUs() + DrainIntervalUs();
}

bool SensorOwner::DrainStep() {
  if (!capture_.running) return false;
  // A look at the FIFO's count, and each sample it shows, are steps of their
  // own: the longest wait for the bus between two is one sample's block read.
  const uint32_t most = drain_.info.waiting > 0 ? 1 : 0;
  G_Sensor_Sample sample{};
  uint32_t count = 0;
  const int result = G_Sensor_Capture_Read_Batch(&sample, most, &count, &drain_.info);
  if (result != KESTRANE_OK) {
    drain_.ended = result;
    drain_.info.waiting = 0;
    capture_ = {};
    for (auto& [id, client] : clients_) client.capture_latency_ms = 0;
    return false;
  }
  if (count == 0) {
    if (most != 0) return false;
    // Where the samples fall, as the count just taken teaches it: kept for a capture that fails next.
    G_Sensor_Capture_Clock(&drain_.clock);
    return drain_.info.waiting > 0;
  }
  drain_.samples.push_back(sample);
  capture_.newest[0] = sample.x;
  capture_.newest[1] = sample.y;
  capture_.newest[2] = sample.z;
  capture_.have_newest = true;
  capture_.next_n = sample.n + 1;
  if (drain_.info.waiting > 0) return true;
  // Again at the end: while an overrun's gap is open every call counts, and may place the samples anew.
  G_Sensor_Capture_Clock(&drain_.clock);
  return false;
}

bool SensorOwner::FifoHasRoom() const { return drain_.info.waiting < kFifoDepth * kFifoMarginFraction; }

SensorOwner::Drained SensorOwner::TakeDrained() {
  Drained drained;
  drained.ended = std::exchange(drain_.ended, std::nullopt);
  const std::vector<G_Sensor_Sample> samples = std::exchange(drain_.samples, {});
  if (samples.empty()) return drained;
  const double drained_s = static_cast<double>(NowUs()) / kUsPerSecond;
  const G_Sensor_Sample_Clock& clock = drain_.clock;
  const G_Sensor_Capture_Info& info = drain_.info;
  // Runs of consecutive indices: a loss inside a drain starts a new batch.
  for (size_t first = 0; first < samples.size();) {
    size_t end = first + 1;
    while (end < samples.size() && end - first < protocol::kMostBatchSamples &&
           samples[end].n == samples[end - 1].n + 1)
      ++end;
    auto batch = std::make_shared<SharedBatch>();
    auto& head = batch->head;
    head.count = static_cast<uint16_t>(end - first);
    head.first_n = samples[first].n;
    const double from_pivot_s =
        (static_cast<double>(head.first_n) - static_cast<double>(clock.n)) / clock.rate_hz;
    head.first_monotonic_s = clock.monotonic_s + from_pivot_s;
    head.first_utc_s = clock.utc_s + from_pivot_s;
    head.period_s = 1 / clock.rate_hz;
    head.nominal_rate_hz = info.rate_hz;
    head.g_per_count = info.g_per_count;
    head.highest_fill = info.highest_fill;
    head.drained_monotonic_s = drained_s;
    for (size_t i = first; i < end; ++i)
      batch->xyz.insert(batch->xyz.end(), {samples[i].x, samples[i].y, samples[i].z});
    drained.batches.push_back(std::move(batch));
    first = end;
  }
  return drained;
}

std::optional<uint64_t> SensorOwner::NextEventsUs() const {
  for (const auto& [id, client] : clients_) {
    if (client.events_latency_ms != 0) return next_events_us_;
  }
  return std::nullopt;
}

std::vector<std::pair<ClientId, protocol::Events>> SensorOwner::PollEvents() {
  std::vector<std::pair<ClientId, protocol::Events>> told;
  uint16_t latency_ms = 0;
  for (const auto& [id, client] : clients_) {
    if (client.events_latency_ms != 0 && (latency_ms == 0 || client.events_latency_ms < latency_ms))
      latency_ms = client.events_latency_ms;
  }
  if (latency_ms == 0) return told;
  next_events_us_ = NowUs() + latency_ms * kUsPerMs;
  protocol::Events events;
  // ACT_TAP_STATUS first: reading INT_SOURCE lets the part change it.
  uint8_t state = 0;
  if (G_Sensor_Read(kRegActTapStatus, &events.act_tap_status) != KESTRANE_OK) return told;
  if (LatchEvents(&state) != KESTRANE_OK) return told;
  const bool missed = std::any_of(clients_.begin(), clients_.end(), [&](const auto& entry) {
    return entry.second.events_latency_ms != 0 &&
           EventAxesMissed(entry.second.latched, events.act_tap_status);
  });
  if (missed) G_Sensor_Read(kRegActTapStatus, &events.act_tap_status);
  events.monotonic_s = static_cast<double>(NowUs()) / kUsPerSecond;
  for (auto& [id, client] : clients_) {
    if (client.events_latency_ms == 0 || client.latched == 0) continue;
    events.bits = client.latched;
    client.latched = 0;
    told.emplace_back(id, events);
  }
  return told;
}

std::string SensorOwner::Status(const std::map<ClientId, QueueFigures>& queues) const {
  nlohmann::json status;
  nlohmann::json capture = {{"running", capture_.running}};
  if (capture_.running) {
    G_Sensor_Sample_Clock clock{};
    uint64_t lost = 0;
    uint32_t fill = 0;
    G_Sensor_Capture_Clock(&clock);
    G_Sensor_Capture_Status(&lost, &fill);
    capture.update({{"rate_hz", clock.nominal_rate_hz},
                    {"measured_rate_hz", clock.rate_hz},
                    {"range_g", capture_.range_g},
                    {"full_resolution", capture_.full_resolution != 0},
                    {"drain_interval_ms", static_cast<double>(DrainIntervalUs()) / kUsPerMs},
                    {"samples", capture_.next_n},
                    {"lost", lost},
                    {"highest_fill", fill}});
  }
  status["capture"] = capture;
  nlohmann::json list = nlohmann::json::array();
  size_t listed_bytes = status.dump().size();
  uint64_t unlisted = 0;
  for (const auto& [id, client] : clients_) {
    nlohmann::json entry = {{"client", client.who},
                            {"capture", client.capture_latency_ms != 0},
                            {"events", client.events_latency_ms != 0},
                            {"holds_events", client.events_held}};
    if (client.capture_latency_ms != 0) entry["latency_ms"] = client.capture_latency_ms;
    if (const auto queue = queues.find(id); queue != queues.end()) {
      entry["queued_samples"] = queue->second.queued_samples;
      entry["dropped"] = queue->second.dropped;
    }
    // Room kept for the count of those past the bound.
    listed_bytes += entry.dump().size() + 1;
    if (listed_bytes + 64 > daemon_protocol::kMostStatusBytes) {
      ++unlisted;
      continue;
    }
    list.push_back(entry);
  }
  status["clients"] = list;
  if (unlisted > 0) status["clients_not_listed"] = unlisted;
  return status.dump();
}

}  // namespace kestrane::daemon
