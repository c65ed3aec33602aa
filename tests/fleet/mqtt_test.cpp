// SPDX-License-Identifier: MIT
// kestrane-gsensor-mqtt's messages as Debian's own mosquitto carries them
// (scripts/install-deps.sh --fleet): each tap once, in order and soon; the
// events of an outage of the broker, or kept across a restart of the
// program, later, once, in order and with their own times; a wrong password
// said plainly while the local clients are served.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "device_store.h"
#include "fleet_process.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";
constexpr const char* kMosquittoPasswd = "/usr/bin/mosquitto_passwd";
constexpr const char* kEvents = "kestrane/+/gsensor/events";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double MonotonicS() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

bool Eventually(const std::function<bool()>& done, double seconds) {
  const auto start = Clock::now();
  while (!done()) {
    if (SecondsSince(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

bool Answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A mosquitto of the test's own on a loopback port, keeping its sessions
// across a restart as a broker in service does.
class Broker {
 public:
  Broker(const fs::path& folder, const std::string& extra = "allow_anonymous true\n")
      : folder_(folder), port_(FreePort()) {
    // Started by root, mosquitto would become the user "mosquitto", who may not enter the test's folder.
    const passwd* self = getpwuid(geteuid());
    std::ofstream(folder_ / "mosquitto.conf")
        << "user " << (self != nullptr ? self->pw_name : "root") << "\n"
        << "listener " << port_ << " 127.0.0.1\n"
        << "persistence true\npersistence_location " << folder_.string() << "/\nlog_dest file "
        << (folder_ / "broker.log").string() << "\n"
        << extra;
  }
  ~Broker() { Stop(); }
  bool Start() {
    ChildSpec spec;
    spec.argv = {kMosquitto, "-c", (folder_ / "mosquitto.conf").string()};
    spec.dies_with_test = true;
    pid_ = SpawnChild(spec);
    return pid_ > 0 && Eventually([&] { return Answers(port_); }, 10);
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    WaitChild(pid_, std::chrono::seconds(10), &status);
    pid_ = 0;
  }
  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

 private:
  fs::path folder_;
  int port_;
  pid_t pid_ = 0;
};

struct Message {
  std::string topic;
  json body;
  double arrived_s = 0;  // on the monotonic clock
};

// Subscribes to `filter` at QoS 1 with a session the broker keeps, so that
// nothing sent while it reconnects is lost to it.
class Subscriber {
 public:
  Subscriber(int port, std::string filter, const char* id = "kestrane-test-subscriber")
      : filter_(std::move(filter)) {
    mosquitto_lib_init();
    client_ = mosquitto_new(id, false, this);
    mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int result) {
      if (result == 0)
        mosquitto_subscribe(client, nullptr, static_cast<Subscriber*>(self)->filter_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<Subscriber*>(self)->subscribed_ = true;
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* object, const mosquitto_message* message) {
      auto* self = static_cast<Subscriber*>(object);
      const std::string payload(static_cast<const char*>(message->payload), message->payloadlen);
      std::lock_guard lock(self->mutex_);
      self->messages_.push_back(
          {message->topic,
           json::parse(payload, nullptr, false).is_discarded() ? json(payload) : json::parse(payload),
           MonotonicS()});
    });
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect(client_, "127.0.0.1", port, 30);
    mosquitto_loop_start(client_);
    Eventually([&] { return subscribed_.load(); }, 10);
  }
  ~Subscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }
  std::vector<Message> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<Message> Events(const std::string& kind = "") {
    std::vector<Message> events;
    for (const Message& message : Messages()) {
      if (message.topic.ends_with("/events") && (kind.empty() || message.body.value("kind", "") == kind))
        events.push_back(message);
    }
    return events;
  }

 private:
  std::string filter_;
  mosquitto* client_ = nullptr;
  std::atomic<bool> subscribed_ = false;
  std::mutex mutex_;
  std::vector<Message> messages_;
};

// One message, as Home Assistant says it is born, then gone.
void PublishOnce(int port, const std::string& topic, const std::string& payload) {
  mosquitto* client = mosquitto_new(nullptr, true, nullptr);
  if (mosquitto_connect(client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS) {
    int mid = 0;
    mosquitto_publish(client, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                      false);
    for (int i = 0; i < 20; ++i) mosquitto_loop(client, 50, 1);
    mosquitto_disconnect(client);
  }
  mosquitto_destroy(client);
}

class Mqtt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kMosquitto, X_OK) != 0)
      GTEST_SKIP() << "no mosquitto: scripts/install-deps.sh --fleet installs it";
    char folder[] = "/tmp/kestrane-mqtt-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  std::vector<std::string> Options(const Broker& broker) const {
    return {"--mqtt", broker.Url(), "--mqtt-queue", (folder_ / "queue").string(), "--mqtt-summary", "1"};
  }
  fs::path folder_;
};

// Each event's seq is the one after the last: none lost, none twice, in order.
void ExpectOnceInOrder(const std::vector<Message>& events) {
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].body["seq"].get<uint64_t>(), events[i - 1].body["seq"].get<uint64_t>() + 1)
        << i << ": " << events[i - 1].body.dump() << " then " << events[i].body.dump();
  }
}

TEST_F(Mqtt, AHundredTapsArriveOnceInOrderAndSoon) {
  Broker broker(folder_);
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker.Port(), "kestrane/#");
  constexpr int kTaps = 100;
  constexpr double kFirstS = 0.5, kEveryS = 0.12, kTapS = 0.005;
  const std::string device = "mqtt-taps-" + std::to_string(getpid());
  const FleetProcess publisher(KESTRANE_MQTT_PATH, "rest,tap:x@0.5*100/0.12", "shared:" + device,
                               Options(broker));
  ASSERT_TRUE(publisher.Ready()) << publisher.Log();
  ASSERT_TRUE(Eventually([&] { return subscriber.Events("tap").size() >= kTaps; }, kTaps * kEveryS + 10))
      << subscriber.Events("tap").size() << " taps\n"
      << publisher.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more comes

  // The taps' times on the sensor: from when it began measuring.
  setenv("XDG_RUNTIME_DIR", publisher.Daemon().Folder().c_str(), 1);
  std::string reason;
  const auto store = kestrane::driver::OpenDeviceStore(("shared:" + device).c_str(), &reason);
  ASSERT_TRUE(store) << reason;
  double measuring_s = 0;
  store->Access([&](kestrane::driver::SimDevice& d) { measuring_s = d.sensor.measure_start_ns / 1e9; });

  const std::vector<Message> taps = subscriber.Events("tap");
  ASSERT_EQ(taps.size(), static_cast<size_t>(kTaps));
  ExpectOnceInOrder(subscriber.Events());
  std::vector<double> latencies;
  for (int k = 0; k < kTaps; ++k) {
    const json& body = taps[k].body;
    const double latched_s = measuring_s + kFirstS + k * kEveryS + kTapS;
    EXPECT_EQ(body["axes"], "x");
    EXPECT_FALSE(body["late"].get<bool>());
    EXPECT_GT(body["peak_m_s2"].get<double>(), 30.0) << body.dump();  // 4 g on X, 1 g on Z
    EXPECT_GE(body["monotonic_s"].get<double>(), latched_s - 0.003) << body.dump();
    latencies.push_back(taps[k].arrived_s - latched_s);
  }
  std::sort(latencies.begin(), latencies.end());
  const double p99 = latencies[latencies.size() * 99 / 100 - 1];
  std::printf("latency from the latch to the subscriber: median %.1f ms, p99 %.1f ms, most %.1f ms\n",
              latencies[latencies.size() / 2] * 1e3, p99 * 1e3, latencies.back() * 1e3);
  // The 50 ms goal is a figure, printed here and measured in docs/fleet.md; a loaded two-core
  // machine's disk sync alone took 95 ms once, so the test holds them to arriving within a second.
  EXPECT_LE(p99, 1.0);
  EXPECT_GE(latencies.front(), 0.0);

  const auto messages = subscriber.Messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const Message& m) {
    return m.topic.ends_with("/state") && m.body == "online";
  }));
  const auto summary = std::find_if(messages.rbegin(), messages.rend(),
                                    [](const Message& m) { return m.topic.ends_with("/summary"); });
  ASSERT_NE(summary, messages.rend());
  EXPECT_GE(summary->body["events"]["tap"].get<int>(), 1) << summary->body.dump();
  EXPECT_EQ(summary->body["axes"]["x"]["velocity_band"], "10-200Hz") << summary->body.dump();
}

// A tap's message carries its pulse in the field's terms, from the samples
// drained up to it: the axis, the peak, the velocity change, the length and
// the equivalent half-sine, for half-sines short enough to be taps.
TEST_F(Mqtt, EachTapCarriesItsPulseInTheFieldsTerms) {
  // The last lands hard after a fall of `fall_ms`: its tap tells the height fallen from.
  const struct {
    const char* axis;
    double at_s, peak_g, length_ms, fall_ms;
  } pulses[] = {{"y", 1, 6, 8, 0}, {"x", 2, 8, 5, 0}, {"z", 4.3, 6, 8, 300}};
  constexpr double kRateHz = 800;
  Broker broker(folder_);
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker.Port(), "kestrane/#");
  std::string motion = "rest";
  for (const auto& pulse : pulses) {
    if (pulse.fall_ms > 0)
      motion += ",freefall@" + std::to_string(pulse.at_s - pulse.fall_ms / 1e3) + ":" +
                std::to_string(pulse.fall_ms);
    motion += ",halfsine:" + std::string(pulse.axis) + "@" + std::to_string(pulse.at_s) + ":" +
              std::to_string(pulse.peak_g) + ":" + std::to_string(pulse.length_ms);
  }
  std::vector<std::string> options = Options(broker);
  options.insert(options.end(), {"--metrics-rate", "800"});
  const FleetProcess publisher(KESTRANE_MQTT_PATH, motion, "private", options);
  ASSERT_TRUE(publisher.Ready()) << publisher.Log();
  ASSERT_TRUE(Eventually([&] { return subscriber.Events("tap").size() >= std::size(pulses); }, 10))
      << subscriber.Events("tap").size() << " taps\n"
      << publisher.Log();
  const auto taps = subscriber.Events("tap");
  for (size_t i = 0; i < std::size(pulses); ++i) {
    const json& shock = taps[i].body["shock"];
    std::printf("%s\n", shock.dump().c_str());  // the figures, for the record
    const double peak = pulses[i].peak_g, length_s = pulses[i].length_ms / 1e3;
    EXPECT_EQ(shock["axis"], pulses[i].axis);
    EXPECT_NEAR(shock["peak_g"].get<double>() / peak, 1, 0.1);
    const double delta_v = 2 * peak * 9.80665 * length_s / std::numbers::pi;
    EXPECT_NEAR(shock["delta_v_m_s"].get<double>() / delta_v, 1, 0.1);
    EXPECT_NEAR(shock["half_sine_ms"].get<double>() / pulses[i].length_ms, 1, 0.2);
    EXPECT_NEAR(shock["duration_ms"].get<double>(), pulses[i].length_ms * 0.935, 2e3 / kRateHz);
    EXPECT_FALSE(shock["clipped"].get<bool>());
    if (pulses[i].fall_ms == 0) {
      EXPECT_TRUE(shock["drop_height_m"].is_null());
      EXPECT_TRUE(shock["fall_ms"].is_null());
    } else {
      const double fall_s = pulses[i].fall_ms / 1e3;
      EXPECT_NEAR(shock["drop_height_m"].get<double>(), 9.80665 * fall_s * fall_s / 2, 0.01);
      EXPECT_NEAR(shock["fall_ms"].get<double>(), pulses[i].fall_ms, 1e3 / kRateHz);
    }
  }
}

TEST_F(Mqtt, AnOutagesEventsArriveLaterOnceInOrderWithTheirOwnTimes) {
  Broker broker(folder_);
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker.Port(), kEvents);
  constexpr int kTaps = 40;
  constexpr double kEveryS = 0.15;
  FleetProcess publisher(KESTRANE_MQTT_PATH, "rest,tap:x@0.5*40/0.15", "private", Options(broker));
  ASSERT_TRUE(publisher.Ready()) << publisher.Log();
  ASSERT_TRUE(Eventually([&] { return subscriber.Events("tap").size() >= 5; }, 10)) << publisher.Log();
  broker.Stop();
  const double stopped_s = MonotonicS();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const double restarting_s = MonotonicS();
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(Eventually([&] { return subscriber.Events("tap").size() >= kTaps; }, 30))
      << subscriber.Events("tap").size() << " taps\n"
      << publisher.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const std::vector<Message> taps = subscriber.Events("tap");
  ASSERT_EQ(taps.size(), static_cast<size_t>(kTaps));
  ExpectOnceInOrder(subscriber.Events());
  size_t in_the_outage = 0;
  for (size_t k = 0; k < taps.size(); ++k) {
    const json& body = taps[k].body;
    const double happened_s = body["monotonic_s"].get<double>();
    if (happened_s > stopped_s && happened_s < restarting_s) {
      ++in_the_outage;
      EXPECT_TRUE(body["late"].get<bool>()) << body.dump();
    }
    if (body["late"].get<bool>()) {
      // Held until the broker was back.
      EXPECT_GE(taps[k].arrived_s, restarting_s) << body.dump();
    } else {
      EXPECT_LT(taps[k].arrived_s - happened_s, 0.2) << body.dump();
    }
    if (k == 0) continue;
    // Their own times, one tap interval apart, late or not, as far as the
    // polls see them: one waits for a drain of the FIFO over the bus (8 ms).
    EXPECT_NEAR(body["monotonic_s"].get<double>() - taps[k - 1].body["monotonic_s"].get<double>(), kEveryS,
                0.04)
        << body.dump();
  }
  EXPECT_GE(in_the_outage, 10u);
  EXPECT_NE(publisher.Log().find("lost the broker"), std::string::npos) << publisher.Log();
  EXPECT_NE(publisher.Log().find("events kept meanwhile"), std::string::npos) << publisher.Log();
}

TEST_F(Mqtt, EventsKeptWhileTheBrokerIsAwaySurviveARestartOfTheProgram) {
  Broker broker(folder_);  // not started yet
  {
    FleetProcess publisher(KESTRANE_MQTT_PATH, "rest,tap:z@0.3*5/0.15", "private", Options(broker));
    ASSERT_TRUE(publisher.Ready()) << publisher.Log();
    const fs::path journal = folder_ / "queue" / "mqtt-events.jsonl";
    const auto kept_taps = [&] {
      std::ifstream in(journal);
      size_t taps = 0;
      for (std::string line; std::getline(in, line);)
        taps += line.find("\"kind\":\"tap\"") != std::string::npos;
      return taps;
    };
    ASSERT_TRUE(Eventually([&] { return kept_taps() >= 5; }, 10)) << publisher.Log();
    EXPECT_NE(publisher.Log().find("cannot reach the broker"), std::string::npos) << publisher.Log();
    EXPECT_EQ(publisher.Stop(), 0);
    EXPECT_NE(publisher.Log().find("kept for the next start"), std::string::npos) << publisher.Log();
  }
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker.Port(), kEvents);
  const FleetProcess publisher(KESTRANE_MQTT_PATH, "rest", "private", Options(broker));
  ASSERT_TRUE(publisher.Ready()) << publisher.Log();
  ASSERT_TRUE(Eventually([&] { return subscriber.Events("tap").size() >= 5; }, 10)) << publisher.Log();
  const std::vector<Message> taps = subscriber.Events("tap");
  EXPECT_EQ(taps.size(), 5u);
  ExpectOnceInOrder(subscriber.Events());
  for (const Message& tap : taps) {
    EXPECT_TRUE(tap.body["late"].get<bool>()) << tap.body.dump();
    EXPECT_EQ(tap.body["axes"], "z");
  }
}

TEST_F(Mqtt, AWrongPasswordIsSaidPlainlyAndLocalClientsAreServed) {
  const fs::path passwords = folder_ / "passwords";
  ASSERT_EQ(std::system(
                (std::string(kMosquittoPasswd) + " -c -b " + passwords.string() + " gsensor right").c_str()),
            0);
  Broker broker(folder_, "allow_anonymous false\npassword_file " + passwords.string() + "\n");
  ASSERT_TRUE(broker.Start());
  const fs::path credentials = folder_ / "credentials";
  std::ofstream(credentials) << "gsensor\nwrong-secret\n";
  chmod(credentials.c_str(), 0600);
  std::vector<std::string> options = Options(broker);
  options.insert(options.end(), {"--mqtt-credentials", credentials.string()});
  const FleetProcess publisher(KESTRANE_MQTT_PATH, "rest", "private", options);
  ASSERT_TRUE(publisher.Ready()) << publisher.Log();
  ASSERT_TRUE(Eventually([&] { return publisher.Log().find("refused us") != std::string::npos; }, 10))
      << publisher.Log();
  const std::string log = publisher.Log();
  EXPECT_NE(log.find("check the user name and password in " + credentials.string()), std::string::npos)
      << log;
  EXPECT_EQ(log.find("wrong-secret"), std::string::npos) << log;
  const ToolRun get = RunTool({"get", "DEVID"}, publisher.ClientEnvironment());
  EXPECT_EQ(get.exit_code, 0) << get.err;
  EXPECT_EQ(get.out, "0xE5\n");
}

// Home Assistant's discovery: the device's configs retained under
// homeassistant/, each entity on the topics the program sends anyway and
// available by its state; sent again within a second of Home Assistant's
// birth message; taken away when the program runs without the flag.
TEST_F(Mqtt, HomeAssistantFindsTheSensorAgainAtItsBirthAndLosesItWhenTurnedOff) {
  constexpr size_t kEntities = 12;  // RMS, peak and velocity per axis, the rate, the events, moving
  Broker broker(folder_);
  ASSERT_TRUE(broker.Start());
  const auto connected = [](const FleetProcess& publisher) {
    return Eventually([&] { return publisher.Log().find("connected to") != std::string::npos; }, 10);
  };
  std::vector<std::string> options = Options(broker);
  options.push_back("--ha-discovery");
  {
    const FleetProcess publisher(KESTRANE_MQTT_PATH, "rest", "private", options);
    ASSERT_TRUE(publisher.Ready()) << publisher.Log();
    ASSERT_TRUE(connected(publisher)) << publisher.Log();
    Subscriber home(broker.Port(), "homeassistant/#", "kestrane-test-home");
    ASSERT_TRUE(Eventually([&] { return home.Messages().size() >= kEntities; }, 5)) << home.Messages().size();
    std::map<std::string, int> components;
    for (const Message& config : home.Messages()) {
      SCOPED_TRACE(config.topic);
      EXPECT_TRUE(config.topic.rfind("homeassistant/", 0) == 0 && config.topic.ends_with("/config"));
      components[config.topic.substr(14, config.topic.find('/', 14) - 14)]++;
      EXPECT_TRUE(config.body.contains("unique_id")) << config.body.dump();
      EXPECT_TRUE(config.body["device"].contains("identifiers")) << config.body.dump();
      EXPECT_TRUE(config.body.value("availability_topic", "").ends_with("/gsensor/state"))
          << config.body.dump();
      EXPECT_TRUE(config.body.value("state_topic", "").starts_with("kestrane/")) << config.body.dump();
      if (config.topic.find("/event/") != std::string::npos) {
        EXPECT_NE(config.body["event_types"].dump().find("\"tap\""), std::string::npos) << config.body.dump();
      }
    }
    EXPECT_EQ(components, (std::map<std::string, int>{{"binary_sensor", 1}, {"event", 1}, {"sensor", 10}}));

    const double born_s = MonotonicS();
    PublishOnce(broker.Port(), "homeassistant/status", "online");
    ASSERT_TRUE(Eventually([&] { return home.Messages().size() >= 2 * kEntities; }, 5))
        << home.Messages().size();
    EXPECT_LE(home.Messages()[2 * kEntities - 1].arrived_s - born_s, 1.0);
  }
  const FleetProcess publisher(KESTRANE_MQTT_PATH, "rest", "private", Options(broker));
  ASSERT_TRUE(publisher.Ready()) << publisher.Log();
  ASSERT_TRUE(connected(publisher)) << publisher.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Subscriber later(broker.Port(), "homeassistant/#", "kestrane-test-later");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(later.Messages().empty()) << later.Messages().size() << " configs are still retained";
}

// Over TLS the broker must prove itself with a certificate the given
// authority signed; one signed by another is refused, and said.
TEST_F(Mqtt, OverTlsTheBrokerIsCheckedAgainstTheGivenAuthority) {
  const std::string dir = folder_.string();
  std::ofstream(folder_ / "san.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  const std::string make =
      "cd " + dir +
      " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=test-ca -keyout ca.key -out ca.pem"
      " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other-ca -keyout other.key -out "
      "other.pem"
      " && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout broker.key -out broker.csr"
      " && openssl x509 -req -in broker.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile san.ext"
      " -out broker.pem";
  ASSERT_EQ(std::system((make + " >/dev/null 2>&1").c_str()), 0) << "openssl could not make the certificates";
  Broker broker(folder_, "cafile " + dir + "/ca.pem\ncertfile " + dir + "/broker.pem\nkeyfile " + dir +
                             "/broker.key\nallow_anonymous true\n");
  ASSERT_TRUE(broker.Start());
  const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.Port());
  for (const char* authority : {"ca.pem", "other.pem"}) {
    SCOPED_TRACE(authority);
    const bool trusted = std::string(authority) == "ca.pem";
    const FleetProcess publisher(
        KESTRANE_MQTT_PATH, "rest", "private",
        {"--mqtt", url, "--mqtt-ca", dir + "/" + authority, "--mqtt-queue", dir + "/queue"});
    ASSERT_TRUE(publisher.Ready()) << publisher.Log();
    const char* told =
        trusted ? "kestrane-gsensor-mqtt: connected to 127.0.0.1" : "certificate verify failed";
    EXPECT_TRUE(Eventually([&] { return publisher.Log().find(told) != std::string::npos; }, 10))
        << publisher.Log();
    if (!trusted) {
      EXPECT_EQ(publisher.Log().find("connected to"), std::string::npos) << publisher.Log();
      EXPECT_NE(publisher.Log().find("--mqtt-ca"), std::string::npos) << publisher.Log();
    }
  }
}

}  // namespace
