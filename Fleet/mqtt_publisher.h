// SPDX-License-Identifier: MIT
// The daemon's MQTT client, through libmosquitto: each event once, QoS 1,
// in order, kept in the journal until the broker acknowledges it; a
// periodic summary; the retained state, "online", with "offline" as the
// Last Will; Home Assistant's discovery configs, where asked for. libmosquitto's own thread talks to the
// broker, so that a slow name lookup, TLS handshake or reconnection never holds up the sensor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "event_journal.h"
#include "mqtt_settings.h"

struct mosquitto;
struct mosquitto_message;

namespace kestrane::fleet {

class MqttPublisher {
 public:
  static constexpr const char* kOnline = kMqttOnline;
  static constexpr const char* kOffline = kMqttOffline;

  // Starts connecting (a broker not there yet is tried again, and said);
  // nullptr with `why` when the settings cannot work at all.
  static std::unique_ptr<MqttPublisher> Start(const MqttSettings& settings,
                                              std::unique_ptr<EventJournal> journal, std::ostream& log,
                                              std::string* why);
  // Says "offline" and leaves the broker; what it did not acknowledge stays in the journal.
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Events, in order: each sent once on disk if the broker is there, else
  // marked late and sent when it returns.
  void PublishEvents(std::vector<nlohmann::json> events);
  // The summary, sent only while the broker is there (QoS 0).
  void PublishSummary(const nlohmann::json& summary);

  std::string Topic(const char* leaf) const { return settings_.topic_prefix + "/" + leaf; }

 private:
  MqttPublisher(const MqttSettings& settings, std::unique_ptr<EventJournal> journal, std::ostream& log)
      : settings_(settings), journal_(std::move(journal)), log_(log) {}
  static void OnConnect(mosquitto* client, void* object, int result);
  static void OnDisconnect(mosquitto* client, void* object, int result);
  static void OnPublish(mosquitto* client, void* object, int mid);
  static void OnLog(mosquitto* client, void* object, int level, const char* text);
  static void OnMessage(mosquitto* client, void* object, const struct mosquitto_message* message);
  // Home Assistant's configs, or their removal, retained.
  void SendDiscovery();
  // Writes what the journal is owed, on a thread of its own, so that the
  // sensor's loop never waits for the disk.
  void KeepOnDisk();
  // With the lock held: what is on disk and not yet sent on this
  // connection, in order; `late` marks them all late.
  void SendWritten(bool late);
  void Send(const EventJournal::Entry& entry, bool late);
  void Say(const std::string& line);
  std::string Broker() const;

  MqttSettings settings_;
  std::unique_ptr<EventJournal> journal_;
  std::ostream& log_;
  mosquitto* client_ = nullptr;
  std::mutex mutex_;
  bool connected_ = false;
  std::map<int, uint64_t> in_flight_;  // message id -> seq
  uint64_t sent_up_to_ = 0;            // the last seq sent on this connection
  uint64_t dropped_told_ = 0;
  int last_refusal_ = 0;
  std::string last_error_;  // libmosquitto's, said once until another comes
  std::condition_variable disk_wanted_;
  bool stopping_ = false;
  std::thread disk_;
};

}  // namespace kestrane::fleet
