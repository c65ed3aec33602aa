// SPDX-License-Identifier: MIT
#include "sim_settings.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "piix4_smbus.h"

namespace kestrane::driver {

namespace {

struct FaultName {
  std::string_view name;
  SimFault fault;
};

constexpr std::array<FaultName, 6> kFaults{{
    {"none", SimFault::kNone},
    {"stuck-busy", SimFault::kStuckBusy},
    {"never-done", SimFault::kNeverDone},
    {"no-complete", SimFault::kNoComplete},
    {"no-device", SimFault::kNoDevice},
    {"driver-closed", SimFault::kDriverClosed},
}};

bool Empty(const char* value) { return value == nullptr || *value == '\0'; }

// The sensor's fastest rate and its range: a sine beyond them only aliases or clips.
constexpr double kMostSineHz = 3200;
constexpr double kMostSineG = 16;

// A positive number no greater than `most`, the whole of `text`.
std::optional<double> Number(std::string_view text, double most) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!(value > 0 && value <= most)) return std::nullopt;
  return value;
}

// "rest", "counter", "sine:HZ:G".
std::optional<Motion> ParseMotion(std::string_view text) {
  if (text == "rest") return Motion{};
  if (text == "counter") return Motion{Motion::Kind::kCounter};
  constexpr std::string_view kSine = "sine:";
  if (!text.starts_with(kSine)) return std::nullopt;
  const std::string_view rest = text.substr(kSine.size());
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hz = Number(rest.substr(0, colon), kMostSineHz);
  const auto g = Number(rest.substr(colon + 1), kMostSineG);
  if (!hz || !g) return std::nullopt;
  return Motion{Motion::Kind::kSine, *hz, *g};
}

}  // namespace

SimEnvironment SimEnvironmentNow() {
  return {std::getenv("KESTRANE_SIM_TIMING"), std::getenv("KESTRANE_SIM_FAULT"),
          std::getenv("KESTRANE_SIM_HOST"), std::getenv("KESTRANE_SIM_MOTION")};
}

std::string SimHostDescription(const SimSettings& settings) {
  return settings.host.i2c_block_read ? "simulated ICH" : "simulated PIIX4";
}

bool ParseSimSettings(const SimEnvironment& environment, SimSettings* settings, std::string* reason) {
  const char* timing = environment.timing;
  const char* fault = environment.fault;
  SimSettings result;
  const std::string_view host_name = Empty(environment.host) ? "ich" : environment.host;
  if (host_name == "ich" || host_name == "piix4") {
    result.host.i2c_block_read = host_name == "ich";
  } else {
    *reason = "unknown KESTRANE_SIM_HOST '" + std::string(host_name) + "'; use ich or piix4";
    return false;
  }
  const std::string_view motion_name = Empty(environment.motion) ? "rest" : environment.motion;
  const auto motion = ParseMotion(motion_name);
  if (!motion) {
    *reason = "unknown KESTRANE_SIM_MOTION '" + std::string(motion_name) +
              "'; use rest, counter or sine:HZ:G (HZ up to 3200, G up to 16)";
    return false;
  }
  result.motion = *motion;
  const std::string_view timing_name = Empty(timing) ? "bus" : timing;
  if (timing_name == "bus") {
    result.host.bit_time_ns = piix4::kBitTimeNs;
  } else if (timing_name == "instant") {
    result.host.bit_time_ns = 0;
  } else {
    *reason = "unknown KESTRANE_SIM_TIMING '" + std::string(timing_name) + "'; use bus or instant";
    return false;
  }

  const std::string_view fault_name = Empty(fault) ? "none" : fault;
  const FaultName* found = nullptr;
  for (const auto& entry : kFaults) {
    if (entry.name == fault_name) found = &entry;
  }
  if (found == nullptr) {
    *reason = "unknown KESTRANE_SIM_FAULT '" + std::string(fault_name) + "'; use ";
    for (size_t i = 0; i < kFaults.size(); ++i) {
      *reason += (i == 0 ? "" : i + 1 == kFaults.size() ? " or " : ", ") + std::string(kFaults[i].name);
    }
    return false;
  }
  switch (found->fault) {
    case SimFault::kNone:
      break;
    case SimFault::kStuckBusy:
      result.host.stuck_busy = true;
      break;
    case SimFault::kNeverDone:
      result.host.never_done = true;
      break;
    case SimFault::kNoComplete:
      result.host.no_complete = true;
      break;
    case SimFault::kNoDevice:
      result.sensor_present = false;
      break;
    case SimFault::kDriverClosed:
      result.driver_closed = true;
      break;
  }
  *settings = result;
  return true;
}

}  // namespace kestrane::driver
