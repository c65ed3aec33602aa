// SPDX-License-Identifier: MIT
// Home Assistant's MQTT discovery: the retained config messages that make
// this host's sensor a device of Home Assistant's, its entities read from the
// topics the MQTT program sends anyway (the summary, the events, the state).
// No I/O here.
#pragma once

#include <string>
#include <vector>

namespace kestrane::fleet {

inline constexpr const char* kDiscoveryPrefix = "homeassistant";
// Home Assistant says so here when it (re)starts: the configs are sent again.
inline constexpr const char* kDiscoveryStatusTopic = "homeassistant/status";
inline constexpr const char* kDiscoveryBirth = "online";

struct DiscoveryMessage {
  std::string topic;
  std::string payload;  // JSON; "" removes the entity (retained, as the config was)
};

// Per axis the RMS, the peak and the RMS velocity, the rate as the part's
// clock runs, an event entity for the events by kind, and a binary sensor
// "moving" (activity until inactivity); `topic_prefix` is the program's
// (kestrane/HOST/gsensor), `host` this host's name as a topic level.
std::vector<DiscoveryMessage> DiscoveryMessages(const std::string& topic_prefix, const std::string& host);

// The same topics with empty payloads, which take the entities away.
std::vector<DiscoveryMessage> DiscoveryRemovals(const std::string& topic_prefix, const std::string& host);

}  // namespace kestrane::fleet
