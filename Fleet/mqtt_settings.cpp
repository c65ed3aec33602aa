// SPDX-License-Identifier: MIT
#include "mqtt_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kestrane::fleet {

std::optional<MqttSettings> ParseMqttUrl(const std::string& url, std::string* why) {
  const std::string usage = "--mqtt '" + url + "': give mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
  MqttSettings settings;
  std::string rest;
  if (url.starts_with("mqtt://")) {
    rest = url.substr(7);
  } else if (url.starts_with("mqtts://")) {
    rest = url.substr(8);
    settings.tls = true;
  } else {
    *why = usage;
    return std::nullopt;
  }
  // A user name in the URL would put the password on the command line, in every process list.
  if (rest.find('@') != std::string::npos) {
    *why = usage + " without a user name: put it in --mqtt-credentials FILE or " + kMqttUsernameVariable;
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string port;
  if (rest.starts_with("[")) {
    const size_t close = rest.find(']');
    if (close == std::string::npos) {
      *why = usage;
      return std::nullopt;
    }
    // For "[::1]:8883" `close` is 4, so the host is "::1", without brackets, and the port "8883".
    // Anything but a colon after the bracket is refused.
    settings.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') {
        *why = usage;
        return std::nullopt;
      }
      port = rest.substr(close + 2);
    }
  } else {
    const size_t colon = rest.find(':');
    // Cut at the first colon, or not at all without one. An IPv6 address without brackets does not
    // get through: "fe80::1" leaves ":1" as the port, which is no number.
    settings.host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  if (settings.host.empty() || settings.host.find_first_of("/?# ") != std::string::npos) {
    *why = usage;
    return std::nullopt;
  }
  settings.port = settings.tls ? kMqttTlsPort : kMqttPort;
  // An empty port, as in "broker:", keeps the scheme's default.
  if (!port.empty()) {
    unsigned value = 0;
    // The whole text must be a number: "1883x" stops before the end, "+1883" does not start as
    // one, and 70000 fails the range, which must hold before the cast to 16 bits.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      *why = usage + " (PORT from 1 to 65535)";
      return std::nullopt;
    }
    settings.port = static_cast<uint16_t>(value);
  }
  settings.topic_prefix = "kestrane/" + TopicHost() + "/gsensor";
  return settings;
}

bool LoadMqttCredentials(const std::string& file, MqttSettings* settings, std::string* why) {
  std::string path = file;
  if (path.empty()) {
    if (const char* folder = std::getenv("CREDENTIALS_DIRECTORY"); folder != nullptr && *folder != '\0') {
      const std::string candidate = std::string(folder) + "/" + kMqttCredentialName;
      // A credential that is not there is no error; the environment is tried next.
      if (access(candidate.c_str(), F_OK) == 0) path = candidate;
    }
  }
  if (path.empty()) {
    const char* user = std::getenv(kMqttUsernameVariable);
    const char* password = std::getenv(kMqttPasswordVariable);
    if (user != nullptr) settings->username = user;
    if (password != nullptr) settings->password = password;
    // A password alone is refused here, as Start sets one only together with a user name.
    if (password != nullptr && user == nullptr) {
      *why = std::string(kMqttPasswordVariable) + " is set without " + kMqttUsernameVariable;
      return false;
    }
    // Left empty when there are no credentials; OnConnect then suggests giving some instead of
    // checking these.
    settings->credentials_from =
        user != nullptr ? std::string(kMqttUsernameVariable) + " and " + kMqttPasswordVariable : "";
    return true;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  // Asked only of a file named by the caller: for systemd's credential `file` is empty and differs
  // from `path`. Any permission bit for group or others is enough to refuse, so 640 fails and 600
  // or 400 passes.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && file == path) {
    *why = path + " holds a password and others may read it: 'chmod 600 " + path + "'";
    return false;
  }
  std::ifstream in(path);
  if (!std::getline(in, settings->username) || settings->username.empty()) {
    *why = path + ": give the user name on its first line and the password on its second";
    return false;
  }
  // May fail without harm: with no second line the password stays empty, and Start sends none.
  std::getline(in, settings->password);
  for (std::string* text : {&settings->username, &settings->password}) {
    // getline drops only the '\n', so a file with Windows line ends would otherwise add a '\r' to
    // the name and the password.
    if (!text->empty() && text->back() == '\r') text->pop_back();
  }
  settings->credentials_from = path;
  return true;
}

std::string TopicHost() {
  // One byte more than gethostname may fill, and zeroed, so the name ends in a zero even if it was
  // cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string host = name;
  for (char& c : host) {
    // Bytes outside ASCII are caught whether char is signed (negative, so below ' ') or not (above
    // '~'). Each byte is replaced by itself: "car/1" becomes "car_1", and a two-byte UTF-8 letter
    // two underscores.
    if (c == '+' || c == '#' || c == '/' || c <= ' ' || c > '~') c = '_';
  }
  return host;
}

}  // namespace kestrane::fleet
