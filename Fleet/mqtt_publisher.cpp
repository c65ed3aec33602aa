// SPDX-License-Identifier: MIT
#include "mqtt_publisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "ha_discovery.h"
#include "monotonic.h"

namespace kestrane::fleet {

namespace {

// The broker must acknowledge each of these; one whose acknowledgement is lost may be sent again,
// so a subscriber can see it twice.
constexpr int kQosAtLeastOnce = 1;
constexpr int kQosAtMostOnce = 0;
// Also bounds how soon the will is sent: by the MQTT standard a broker drops a client silent for
// one and a half times this, here 45 s.
constexpr int kKeepaliveS = 30;
// Reconnection: after 1 s, doubling up to 30 s, so that a broker that
// refuses us is not hammered.
constexpr unsigned kReconnectS = 1;
constexpr unsigned kMostReconnectS = 30;
// A disk that refused a write is tried again after this, doubling to the most.
constexpr auto kFirstDiskRetry = std::chrono::milliseconds(100);
constexpr auto kMostDiskRetry = std::chrono::milliseconds(10000);

int Publish(mosquitto* client, int* mid, const std::string& topic, const std::string& payload, int qos,
            bool retain) {
  return mosquitto_publish(client, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                           retain);
}

}  // namespace

// Sets up the client completely before its thread starts, then starts the disk thread last. On an
// early return the destructor of `self` undoes what was done so far, which is why the order
// matters. Only settings that cannot work end in nullptr; an unreachable broker does not.
std::unique_ptr<MqttPublisher> MqttPublisher::Start(const MqttSettings& settings,
                                                    std::unique_ptr<EventJournal> journal, std::ostream& log,
                                                    std::string* why) {
  mosquitto_lib_init();
  std::unique_ptr<MqttPublisher> self(new MqttPublisher(settings, std::move(journal), log));
  // No client id, so libmosquitto makes one up, which it allows only with a clean session (the
  // `true`). The broker thus remembers nothing between connections: the journal does, and
  // OnConnect subscribes anew. `self` comes back to the callbacks as `object`.
  mosquitto* client = mosquitto_new(nullptr, true, self.get());
  if (client == nullptr) {
    *why = "MQTT: cannot make a client: " + std::string(std::strerror(errno));
    return nullptr;
  }
  // Handed over at once, so that the destructor frees the client on each failure below.
  self->client_ = client;
  mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  const auto fail = [&](const std::string& what, int result) {
    *why = "MQTT: " + what + ": " + mosquitto_strerror(result);
    return nullptr;
  };
  int result = MOSQ_ERR_SUCCESS;
  // Without a user name the connection is anonymous. An empty password is passed as null, which
  // sends none at all rather than an empty one.
  if (!settings.username.empty() &&
      (result = mosquitto_username_pw_set(client, settings.username.c_str(),
                                          settings.password.empty() ? nullptr : settings.password.c_str())) !=
          MOSQ_ERR_SUCCESS)
    return fail("the user name", result);
  if (settings.tls) {
    // Either the file or the system's certificate folder is given, not both; libmosquitto needs at
    // least one of them.
    result =
        mosquitto_tls_set(client, settings.ca_file.empty() ? nullptr : settings.ca_file.c_str(),
                          settings.ca_file.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    if (result != MOSQ_ERR_SUCCESS) return fail("TLS with " + settings.ca_file, result);
  }
  const std::string state = self->Topic("state");
  // Must come before the connection, since the will travels in the connect request. It is
  // retained, so that later subscribers also find "offline" instead of an old "online".
  result = mosquitto_will_set(client, state.c_str(), static_cast<int>(std::strlen(kOffline)), kOffline,
                              kQosAtLeastOnce, true);
  if (result != MOSQ_ERR_SUCCESS) return fail("the last will", result);
  mosquitto_connect_callback_set(client, OnConnect);
  mosquitto_disconnect_callback_set(client, OnDisconnect);
  mosquitto_publish_callback_set(client, OnPublish);
  mosquitto_log_callback_set(client, OnLog);
  mosquitto_message_callback_set(client, OnMessage);
  mosquitto_reconnect_delay_set(client, kReconnectS, kMostReconnectS, true);
  result = mosquitto_connect_async(client, settings.host.c_str(), settings.port, kKeepaliveS);
  // The one result that trying again cannot mend. Others, such as a failed name lookup, are
  // logged, and libmosquitto's thread keeps trying.
  if (result == MOSQ_ERR_INVAL) return fail("the broker's address " + self->Broker(), result);
  if (result != MOSQ_ERR_SUCCESS) {
    self->Say("cannot reach the broker at " + self->Broker() + " yet (" +
              (result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result)) +
              "); trying again, keeping the events meanwhile");
  }
  // From here on callbacks may run on libmosquitto's thread, so the shared members are touched
  // under mutex_ only.
  if ((result = mosquitto_loop_start(client)) != MOSQ_ERR_SUCCESS) return fail("its thread", result);
  // The raw pointer holds because the destructor joins this thread before the members go.
  self->disk_ = std::thread([raw = self.get()] { raw->KeepOnDisk(); });
  return self;
}

MqttPublisher::~MqttPublisher() {
  if (client_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    // A clean leave does not fire the will: say it ourselves.
    if (connected_) Publish(client_, nullptr, Topic("state"), kOffline, kQosAtLeastOnce, true);
  }
  mosquitto_disconnect(client_);
  // `false` waits for the thread to end by itself, which it does only after the disconnect above.
  // Once it has returned no callback runs, and the client can be destroyed.
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
  if (disk_.joinable()) {
    {
      // Set under the lock, so that KeepOnDisk cannot check the flag, miss the change and then
      // sleep through the notification.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    disk_wanted_.notify_one();
    disk_.join();  // the file written whole, once more
  }
  // Read without the lock: both threads have ended by now.
  if (!journal_->Pending().empty())
    Say(std::to_string(journal_->Pending().size()) +
        " events not acknowledged by the broker are kept for the next start");
  mosquitto_lib_cleanup();
}

std::string MqttPublisher::Broker() const {
  // A colon in the host can only be an IPv6 address, which ParseMqttUrl stored without brackets:
  // "::1" and 1883 give "[::1]:1883".
  const bool v6 = settings_.host.find(':') != std::string::npos;
  return (v6 ? "[" + settings_.host + "]" : settings_.host) + ":" + std::to_string(settings_.port);
}

void MqttPublisher::Say(const std::string& line) {
  log_ << ("kestrane-gsensor-mqtt: " + line + "\n") << std::flush;
}

// Called with mutex_ held. That also keeps OnPublish from looking up the message id before it is
// in in_flight_, however fast the broker answers.
void MqttPublisher::Send(const EventJournal::Entry& entry, bool late) {
  // A copy, so that the marks added here stay out of the journal's entry, which may be sent again
  // on a later connection.
  nlohmann::json event = entry.event;
  event["late"] = late;
  // Drops are reported once, on the next event sent: with 7 dropped in all and 4 already told,
  // this event carries dropped_before 3.
  if (journal_->Dropped() > dropped_told_) {
    event["dropped_before"] = journal_->Dropped() - dropped_told_;
    Say(std::to_string(journal_->Dropped() - dropped_told_) +
        " events were dropped unsent: more were kept than the queue holds");
    dropped_told_ = journal_->Dropped();
  }
  int mid = 0;
  if (Publish(client_, &mid, Topic("events"), event.dump(), kQosAtLeastOnce, false) == MOSQ_ERR_SUCCESS)
    in_flight_[mid] = entry.seq;
  // Moves on even when the publish was refused. Such an event has no in_flight_ entry, so it stays
  // pending and is tried again after the next connection resets this.
  sent_up_to_ = entry.seq;
}

void MqttPublisher::SendWritten(bool late) {
  if (!connected_) return;
  for (const EventJournal::Entry& entry : journal_->Pending()) {
    if (!entry.on_disk) break;  // in order: none after it either
    // With 5, 6 and 7 pending, 7 not yet on disk and sent_up_to_ at 5, only 6 goes out.
    if (entry.seq > sent_up_to_) Send(entry, late || entry.late);
  }
}

void MqttPublisher::PublishEvents(std::vector<nlohmann::json> events) {
  std::lock_guard lock(mutex_);
  // Nothing is sent here, only queued: KeepOnDisk sends each event after its disk step. Lateness
  // is settled now, by whether the broker was there when the event came.
  for (nlohmann::json& event : events) journal_->Append(std::move(event), !connected_);
  disk_wanted_.notify_one();
}

void MqttPublisher::PublishSummary(const nlohmann::json& summary) {
  std::lock_guard lock(mutex_);
  if (connected_) Publish(client_, nullptr, Topic("summary"), summary.dump(), kQosAtMostOnce, false);
}

// Loops over one step at a time: take it under the lock, write it without, then mark it written
// and send what that released. It ends only after stopping_ is set.
void MqttPublisher::KeepOnDisk() {
  std::unique_lock lock(mutex_);
  bool retry = false;  // a step failed: the next writes the file whole
  // A disk that refuses (full, its folder gone) is tried again later, not at
  // once, and each cause said once, with the count of failed writes when it
  // takes them again.
  auto pause = kFirstDiskRetry;
  std::string said;
  uint64_t failures = 0;
  while (true) {
    // Null means nothing is owed to the disk yet. After a failure, or on the way out, the whole
    // file is asked for, not just an addition.
    const auto step = journal_->TakeDiskStep(NowUs(), retry || stopping_);
    if (!step) {
      // Acknowledged events wait at most this long to leave the file.
      disk_wanted_.wait_for(lock, std::chrono::seconds(1));
      continue;
    }
    // Released for the write alone, so that PublishEvents and the callbacks need not wait for a
    // slow disk. The journal may change meanwhile; the step is what was taken before.
    lock.unlock();
    std::string why;
    const bool written = journal_->Write(*step, &why);
    lock.lock();
    retry = !written;
    // Sent even when the disk refused them: kept in memory, they are as safe as they can be.
    journal_->Written(*step);
    SendWritten(false);
    // When stopping, an addition is not enough: the loop goes round until a step replaced the
    // file. It leaves even if that write failed, so a refusing disk cannot hold up the exit.
    if (stopping_ && step->replace) return;
    if (!written) {
      ++failures;
      if (why != said) Say(why + "; the events are kept in memory meanwhile, and the disk tried again");
      said = why;
      // New events notify too, but the predicate lets only stopping_ cut the pause short.
      disk_wanted_.wait_for(lock, pause, [&] { return stopping_; });
      // The pauses run 100, 200, 400, 800, 1600, 3200 and 6400 ms, then stay at 10000.
      pause = std::min(pause * 2, kMostDiskRetry);
    } else if (failures > 0) {
      Say("the disk takes the events again, after " + std::to_string(failures) + " failed writes");
      failures = 0;
      said.clear();
      pause = kFirstDiskRetry;
    }
  }
}

void MqttPublisher::OnConnect(mosquitto* client, void* object, int result) {
  auto* self = static_cast<MqttPublisher*>(object);
  std::lock_guard lock(self->mutex_);
  if (result != 0) {
    // Each new attempt may be refused for the same reason, so a result is said once; another
    // result, or a connection in between, makes it news again.
    if (result != self->last_refusal_) {
      const bool credentials =
          result == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || result == CONNACK_REFUSED_NOT_AUTHORIZED;
      self->Say("the broker at " + self->Broker() + " refused us: " + mosquitto_connack_string(result) +
                (credentials
                     ? self->settings_.credentials_from.empty()
                           ? "; it wants a user name and password: give --mqtt-credentials FILE"
                           : "; check the user name and password in " + self->settings_.credentials_from
                     : "") +
                "; local clients are served meanwhile");
      self->last_refusal_ = result;
    }
    return;
  }
  self->last_refusal_ = 0;
  self->last_error_.clear();
  const size_t held = self->journal_->Pending().size();
  self->Say("connected to " + self->Broker() +
            (held > 0 ? "; sending " + std::to_string(held) + " events kept meanwhile" : ""));
  // Retained, so it replaces the "offline" that the will or the last exit left on the topic.
  Publish(client, nullptr, self->Topic("state"), kOnline, kQosAtLeastOnce, true);
  self->SendDiscovery();
  if (self->settings_.ha_discovery)
    mosquitto_subscribe(client, nullptr, kDiscoveryStatusTopic, kQosAtLeastOnce);
  // What waited goes first, in order, and says it is late.
  self->in_flight_.clear();
  // Back to 0, so that everything still pending counts as unsent, including what was in flight
  // when the last connection broke.
  self->sent_up_to_ = 0;
  // Must come before SendWritten, which returns at once while this is false.
  self->connected_ = true;
  self->SendWritten(true);
}

void MqttPublisher::OnDisconnect(mosquitto* /*client*/, void* object, int result) {
  auto* self = static_cast<MqttPublisher*>(object);
  std::lock_guard lock(self->mutex_);
  // Failed attempts may bring this callback again; only the one that ends a working connection is
  // logged. A result of 0 is our own disconnect.
  const bool was = std::exchange(self->connected_, false);
  if (result != 0 && was)
    self->Say("lost the broker at " + self->Broker() + " (" + mosquitto_strerror(result) +
              "); keeping the events until it is back");
}

// libmosquitto's errors say what no result code does, such as why a TLS
// handshake failed; each is said once until another comes.
void MqttPublisher::OnLog(mosquitto* /*client*/, void* object, int level, const char* text) {
  if ((level & MOSQ_LOG_ERR) == 0 || text == nullptr) return;
  auto* self = static_cast<MqttPublisher*>(object);
  std::lock_guard lock(self->mutex_);
  // OnConnect clears last_error_, so the same error after a good connection is said again.
  if (text == self->last_error_) return;
  self->last_error_ = text;
  const bool unverified = std::strstr(text, "certificate verify failed") != nullptr;
  self->Say(std::string(text) + " (talking to " + self->Broker() + ")" +
            (unverified ? "; --mqtt-ca must name the authority that signed the broker's certificate" : ""));
}

void MqttPublisher::SendDiscovery() {
  const std::string host = TopicHost();
  for (const DiscoveryMessage& message : settings_.ha_discovery
                                             ? DiscoveryMessages(settings_.topic_prefix, host)
                                             : DiscoveryRemovals(settings_.topic_prefix, host))
    Publish(client_, nullptr, message.topic, message.payload, kQosAtLeastOnce, true);
}

// Home Assistant, started again, has forgotten the configs: they go again.
void MqttPublisher::OnMessage(mosquitto* /*client*/, void* object, const mosquitto_message* message) {
  auto* self = static_cast<MqttPublisher*>(object);
  // Taken by its length, as an MQTT payload has no terminating zero and may be empty.
  const std::string_view payload(static_cast<const char*>(message->payload),
                                 static_cast<size_t>(std::max(message->payloadlen, 0)));
  if (std::strcmp(message->topic, kDiscoveryStatusTopic) != 0 || payload != kDiscoveryBirth) return;
  std::lock_guard lock(self->mutex_);
  // After a disconnect nothing needs to go now: OnConnect sends the configs itself.
  if (self->connected_) self->SendDiscovery();
}

void MqttPublisher::OnPublish(mosquitto* /*client*/, void* object, int mid) {
  auto* self = static_cast<MqttPublisher*>(object);
  std::lock_guard lock(self->mutex_);
  const auto sent = self->in_flight_.find(mid);
  if (sent == self->in_flight_.end()) return;  // the state, or a summary
  // Only now may the event leave the journal. The disk thread is then woken, as the file may owe a
  // change.
  self->journal_->Acknowledge(sent->second);
  self->in_flight_.erase(sent);
  self->disk_wanted_.notify_one();
}

}  // namespace kestrane::fleet
