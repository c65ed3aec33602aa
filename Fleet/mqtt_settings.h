// SPDX-License-Identifier: MIT
// Where the daemon sends its events by MQTT, and as whom: the broker's URL
// from the command line, the user name and password from a file or the
// environment only, for the command line is in every process list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrane::fleet {

struct MqttSettings {
  std::string host{};
  uint16_t port = 0;
  bool tls = false;
  std::string ca_file{};  // TLS: the authorities to trust; empty: the system's
  std::string username{}, password{};
  std::string credentials_from{};  // where they came from, to name it in a refusal
  std::string topic_prefix{};      // kestrane/HOST/gsensor
  bool ha_discovery = false;       // Home Assistant's configs sent; else taken away
};

// The retained state: while the program is connected, and its Last Will.
inline constexpr const char* kMqttOnline = "online";
inline constexpr const char* kMqttOffline = "offline";

inline constexpr uint16_t kMqttPort = 1883;
inline constexpr uint16_t kMqttTlsPort = 8883;
inline constexpr const char* kMqttUsernameVariable = "KESTRANE_MQTT_USERNAME";
inline constexpr const char* kMqttPasswordVariable = "KESTRANE_MQTT_PASSWORD";
// The credential systemd's LoadCredential= hands the service, by this name.
inline constexpr const char* kMqttCredentialName = "mqtt";

// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]" (HOST a name, an IPv4
// address or an [IPv6] one); nullopt with `why` when it is none.
std::optional<MqttSettings> ParseMqttUrl(const std::string& url, std::string* why);

// The user name and password: from `file` when given (two lines, the name
// then the password; readable by its owner alone), else from systemd's
// credential, else from the environment, else none. False with `why`.
bool LoadMqttCredentials(const std::string& file, MqttSettings* settings, std::string* why);

// This host's name as one level of a topic: '+', '#', '/' and what is not
// printable become '_'.
std::string TopicHost();

}  // namespace kestrane::fleet
