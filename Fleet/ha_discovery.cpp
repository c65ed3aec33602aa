// SPDX-License-Identifier: MIT
#include "ha_discovery.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "adxl345.h"
#include "mqtt_settings.h"

namespace kestrane::fleet {

namespace {

using json = nlohmann::json;

// Each name serves both as the key under "axes" in the summary and as the ending of an entity's
// id.
constexpr const char* kAxes[] = {"x", "y", "z"};

// Home Assistant takes [A-Za-z0-9_-] in a node's and an entity's id.
std::string IdOf(const std::string& text) {
  // Replaces byte by byte, so the length stays the same: "lab.pc-1" becomes "lab_pc-1". The cast
  // is needed because isalnum is undefined for negative char values.
  std::string id = text;
  for (char& c : id) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-') c = '_';
  }
  return id;
}

// Holds only what differs between entities; DiscoveryMessages adds the keys they share.
struct Entity {
  std::string component;  // sensor, event, binary_sensor
  std::string object;     // its id within the device
  json config;
};

// Twelve entities come from two topics: nine axis sensors and the rate read the summary, the other
// two read the events. The templates name JSON fields, so renaming a field in the published
// messages means changing it here too.
std::vector<Entity> Entities(const std::string& topic_prefix) {
  std::vector<Entity> entities;
  const std::string summary = topic_prefix + "/summary";
  // `scale` is pasted inside the parentheses, so it applies before the rounding. Velocity on x
  // gives "{{ (value_json.axes.x.velocity_rms_m_s * 1000) | round(4) }}".
  const auto per_axis = [&](const char* object, const char* name, const char* field, const char* unit,
                            const char* scale) {
    for (const char* axis : kAxes) {
      std::string upper(axis);
      upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
      entities.push_back({"sensor",
                          std::string(object) + "_" + axis,
                          {{"name", std::string(name) + " " + upper},
                           {"state_topic", summary},
                           {"value_template", "{{ (value_json.axes." + std::string(axis) + "." + field +
                                                  scale + ") | round(4) }}"},
                           {"unit_of_measurement", unit},
                           {"state_class", "measurement"}}});
    }
  };
  per_axis("rms", "RMS acceleration", "rms_m_s2", "m/s²", "");
  per_axis("peak", "Peak acceleration", "peak_m_s2", "m/s²", "");
  // The summary carries m/s and the entity shows mm/s: 0.0123 becomes 12.3.
  per_axis("velocity", "RMS velocity", "velocity_rms_m_s", "mm/s", " * 1000");
  entities.push_back({"sensor",
                      "rate",
                      {{"name", "Output rate"},
                       {"state_topic", summary},
                       {"value_template", "{{ value_json.measured_rate_hz | round(3) }}"},
                       {"unit_of_measurement", "Hz"},
                       {"device_class", "frequency"},
                       {"state_class", "measurement"},
                       {"entity_category", "diagnostic"}}});
  // Taken from the table that FleetClient::Events names its events by, so each kind it publishes
  // is declared; Home Assistant accepts only declared event types.
  json kinds = json::array();
  for (const adxl345::EventName& kind : adxl345::kEventNames) kinds.push_back(kind.name);
  entities.push_back({"event",
                      "events",
                      {{"name", "Events"},
                       {"state_topic", topic_prefix + "/events"},
                       {"event_types", kinds},
                       {"value_template", R"({"event_type": "{{ value_json.kind }}"})"}}});
  // Shares the events' topic. A tap, or another kind that matches neither payload, leaves the
  // state as it was.
  entities.push_back({"binary_sensor",
                      "moving",
                      {{"name", "Moving"},
                       {"state_topic", topic_prefix + "/events"},
                       {"value_template", "{{ value_json.kind }}"},
                       {"payload_on", "activity"},
                       {"payload_off", "inactivity"},
                       {"device_class", "moving"}}});
  return entities;
}

// For host "lab" the RMS sensor of x ends in "/sensor/kestrane_gsensor_lab/rms_x/config".
std::string Topic(const Entity& entity, const std::string& node) {
  return std::string(kDiscoveryPrefix) + "/" + entity.component + "/" + node + "/" + entity.object +
         "/config";
}

}  // namespace

// Ids are built from the host alone, so they stay the same from run to run and Home Assistant
// recognises its entities again. The same device block in each message groups them under one
// device.
std::vector<DiscoveryMessage> DiscoveryMessages(const std::string& topic_prefix, const std::string& host) {
  const std::string node = "kestrane_gsensor_" + IdOf(host);
  const json device = {{"identifiers", json::array({node})},
                       {"name", "Kestrane G-sensor (" + host + ")"},
                       {"manufacturer", "Kestrane"},
                       {"model", "ADXL345 on the SMBus"},
                       {"sw_version", KESTRANE_VERSION}};
  std::vector<DiscoveryMessage> messages;
  for (Entity& entity : Entities(topic_prefix)) {
    entity.config["unique_id"] = node + "_" + entity.object;
    entity.config["object_id"] = node + "_" + entity.object;
    entity.config["availability_topic"] = topic_prefix + "/state";
    entity.config["payload_available"] = kMqttOnline;
    entity.config["payload_not_available"] = kMqttOffline;
    entity.config["device"] = device;
    messages.push_back({Topic(entity, node), entity.config.dump()});
  }
  return messages;
}

// Home Assistant drops an entity when its config topic receives an empty payload. The topics
// depend on the host and not on `topic_prefix`, so the host must be the one the entities were
// announced with.
std::vector<DiscoveryMessage> DiscoveryRemovals(const std::string& topic_prefix, const std::string& host) {
  std::vector<DiscoveryMessage> removals = DiscoveryMessages(topic_prefix, host);
  for (DiscoveryMessage& message : removals) message.payload.clear();
  return removals;
}

}  // namespace kestrane::fleet
