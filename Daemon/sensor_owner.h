// SPDX-License-Identifier: MIT
// The sensor as the daemon holds it for its clients: one capture engine and
// one reader of INT_SOURCE, per-client copies of the latched events, and the
// rule that nobody changes what another's running capture or events depend
// on. It reaches the sensor through the library's exports, directly (the
// daemon's own environment says KESTRANE_DAEMON=off), and knows no sockets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "client_queue.h"
#include "daemon_protocol.h"
#include "saved_registers.h"

namespace kestrane::daemon {

using ClientId = uint64_t;

class SensorOwner {
 public:
  // `saved`: where the capture's borrowed registers are kept while it runs.
  explicit SensorOwner(std::optional<SavedRegistersFile> saved = std::nullopt) : saved_(std::move(saved)) {}
  SensorOwner(const SensorOwner&) = delete;
  SensorOwner& operator=(const SensorOwner&) = delete;
  // Every register put back (Shutdown).
  ~SensorOwner();

  // `who` names the client to others: "kestrane-gsensor (pid 1234)".
  void Join(ClientId client, std::string who);
  // Ends its subscriptions; the capture stops, registers put back, with the last.
  void Leave(ClientId client);

  // One request of `client`. A capture subscription's first sample is in
  // the reply (first_n).
  daemon_protocol::Reply Handle(ClientId client, const daemon_protocol::Request& request);

  // A drain of the FIFO, one sample a transaction, so that other work can
  // go between two of them: BeginDrain, then DrainStep while it says more
  // waits (and the capture runs). What it moved so far comes out of
  // TakeDrained, also in the middle: runs of consecutive samples, and the
  // result the capture stopped with if a transaction failed.
  struct Drained {
    std::vector<std::shared_ptr<const SharedBatch>> batches;
    std::optional<int> ended;
  };
  void BeginDrain();
  bool DrainStep();
  // The samples left in the FIFO leave time for other work before it fills.
  bool FifoHasRoom() const;
  Drained TakeDrained();
  // When the capture should next be drained, or the events looked at, on
  // the monotonic clock in microseconds; nullopt when neither runs.
  std::optional<uint64_t> NextDrainUs() const;
  std::optional<uint64_t> NextEventsUs() const;
  // The latched events each events subscriber has not been told yet.
  std::vector<std::pair<ClientId, daemon_protocol::Events>> PollEvents();

  bool Captures(ClientId client) const;
  std::vector<ClientId> CaptureSubscribers() const;
  // A JSON document: the capture and each client, for the status request.
  std::string Status(const std::map<ClientId, QueueFigures>& queues) const;

  // Stops the capture (registers back) and lets go of every client.
  void Shutdown();

 private:
  struct Client {
    std::string who;
    uint8_t latched = 0;              // events this client has not read yet
    bool events_held = false;         // it enabled events: their settings are its own
    uint16_t capture_latency_ms = 0;  // 0: no capture subscription
    uint16_t events_latency_ms = 0;   // 0: no events subscription
  };
  struct Capture {
    bool running = false;
    uint8_t rate = 0, range_g = 0, full_resolution = 0;
    uint64_t next_n = 0;  // the index the next drained sample will have
    uint64_t next_drain_us = 0;
    int16_t newest[3] = {};
    bool have_newest = false;
  };

  int LatchEvents(uint8_t* state);
  int ReadIntSource(ClientId client, uint8_t* value);
  int Read(ClientId client, uint8_t reg, uint8_t* value);
  int Write(ClientId client, uint8_t reg, uint8_t value, std::string* holder);
  int StartCapture(ClientId client, const daemon_protocol::Request& request, std::string* holder,
                   uint64_t* first_n);
  void StopCaptureFor(ClientId client);
  // Who holds `reg` against a change by `client`: empty when nobody does.
  // `changed`: the bits a write would change, where they are known.
  std::string HolderOf(ClientId client, uint8_t reg, uint8_t changed = 0xFF) const;
  uint64_t DrainIntervalUs() const;

  // The capture's registers before it started, put back by the next daemon should this one be killed.
  void KeepSaved();
  std::map<ClientId, Client> clients_;
  std::optional<SavedRegistersFile> saved_;
  Capture capture_;
  struct Drain {
    std::vector<G_Sensor_Sample> samples;  // moved, not taken yet
    G_Sensor_Capture_Info info{};
    G_Sensor_Sample_Clock clock{};
    std::optional<int> ended;
  } drain_;
  uint64_t next_events_us_ = 0;
};

}  // namespace kestrane::daemon
