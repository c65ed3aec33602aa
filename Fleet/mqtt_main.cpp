// SPDX-License-Identifier: MIT
// kestrane-gsensor-mqtt: each event of the sensor, a summary of its figures
// and this program's state to an MQTT broker, sent by an ordinary client of
// kestrane-gsensord.
#include <cstdlib>
#include <iostream>

#include "fleet_program.h"
#include "mqtt_settings.h"

namespace fleet = kestrane::fleet;

namespace {

// Where events wait for the broker: systemd's state folder for the
// service, else the user's own.
std::string DefaultQueueFolder() {
  // A variable that is set but empty counts as unset here, or the queue would have an empty path.
  if (const char* state = std::getenv("STATE_DIRECTORY"); state != nullptr && *state != '\0') return state;
  // Only an absolute path is taken: a relative one would depend on the folder the program was
  // started in, so it falls through to HOME.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/')
    return std::string(state) + "/kestrane-gsensor";
  // With HOME=/home/user the queue lands in /home/user/.local/state/kestrane-gsensor; with HOME
  // unset the path starts at the root folder.
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/state/kestrane-gsensor";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Sends each event of the G-sensor, a summary of its figures and this program's state to an "
      "MQTT broker, as a client of kestrane-gsensord.",
      "kestrane-gsensor-mqtt"};
  fleet::FleetOptions options{.program = "kestrane-gsensor-mqtt"};
  // Filled in before the options are declared, because they show these values as their defaults
  // and write straight into this struct.
  fleet::MqttOptions mqtt{.queue_folder = DefaultQueueFolder()};
  std::string url, credentials, ca;
  fleet::AddDaemonOption(app, &options.daemon_path);
  app.add_option("--mqtt", url, "The broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]")->required();
  app.add_option("--mqtt-credentials", credentials,
                 "A file (mode 600) with the broker's user name on its first line and the password on its "
                 "second (default: systemd's credential 'mqtt', else $KESTRANE_MQTT_USERNAME and "
                 "$KESTRANE_MQTT_PASSWORD)")
      ->check(CLI::ExistingFile);
  app.add_option("--mqtt-ca", ca, "The certificate authorities to trust for mqtts:// (default: the system's)")
      ->check(CLI::ExistingFile);
  app.add_option("--mqtt-queue", mqtt.queue_folder,
                 "The folder where events wait for the broker, across restarts")
      ->default_str(mqtt.queue_folder);
  app.add_option("--mqtt-queue-events", mqtt.queue_events,
                 "The most events kept for the broker; older ones are dropped, and counted")
      ->check(CLI::Range(size_t{1}, size_t{1'000'000}))
      ->default_val(mqtt.queue_events);
  app.add_option("--mqtt-summary", mqtt.summary_s, "Seconds between two summaries")
      ->check(CLI::Range(1.0, 3600.0))
      ->default_val(mqtt.summary_s);
  bool ha_discovery = false;
  app.add_flag("--ha-discovery", ha_discovery,
               "Make the sensor a device of Home Assistant's: its retained discovery configs under "
               "homeassistant/ (without the flag, any this host's program sent are taken away)");
  fleet::AddCaptureOptions(app, &options.capture);
  // A value here means the run ends now with that exit code; everything below may count on parsed
  // options.
  if (const auto exit_code = fleet::Parse(app, argc, argv)) return *exit_code;
  std::string why;
  // Checked after the parse, so that a malformed URL gives the usage error's exit code, while
  // credentials that cannot be loaded give kFailed.
  auto settings = fleet::ParseMqttUrl(url, &why);
  if (!settings) {
    std::cerr << options.program << ": " << why << '\n';
    return fleet::kUsageError;
  }
  // An empty `credentials` (the option not given) makes this look in systemd's credential and then
  // the environment.
  if (!fleet::LoadMqttCredentials(credentials, &*settings, &why)) {
    std::cerr << options.program << ": " << why << '\n';
    return fleet::kFailed;
  }
  // Set only now because ParseMqttUrl returns a fresh MqttSettings, which knows the URL's part and
  // the topic prefix but neither of these options.
  settings->ca_file = ca;
  settings->ha_discovery = ha_discovery;
  mqtt.settings = *settings;
  // A copy: whatever RunFleet is to see in `mqtt` must be set before this line.
  options.mqtt = mqtt;
  // The lambda refers to locals of main, which outlive the call. The URL is printed whole, which
  // shows no user name or password, since ParseMqttUrl turned down any '@'.
  return fleet::RunFleet(options, [&](const fleet::FleetClient&) {
    std::cerr << options.program << ": MQTT to " << url << " under " << mqtt.settings.topic_prefix
              << "/, events kept in " << mqtt.queue_folder << std::endl;
  });
}
