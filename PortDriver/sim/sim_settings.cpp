// SPDX-License-Identifier: MIT
#include "sim_settings.h"

#include <array>
#include <cmath>
#include <cstdlib>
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

// "+3%", "-2.5%", "0%": a percentage with its sign, within the part's reach.
bool ParseRateError(std::string_view text, double* fraction) {
  if (text.size() < 2 || text.back() != '%') return false;
  const std::string number(text.substr(0, text.size() - 1));
  char* end = nullptr;
  const double percent = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !(std::abs(percent) <= kMostRateError * 100)) return false;
  *fraction = percent / 100;
  return true;
}

}  // namespace

SimEnvironment SimEnvironmentNow() {
  return {std::getenv("KESTRANE_SIM_TIMING"), std::getenv("KESTRANE_SIM_FAULT"),
          std::getenv("KESTRANE_SIM_HOST"), std::getenv("KESTRANE_SIM_MOTION"),
          std::getenv("KESTRANE_SIM_ODR_ERROR")};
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
  bool too_many = false;
  const auto motion = ParseMotion(motion_name, &too_many);
  if (too_many) {
    *reason = "KESTRANE_SIM_MOTION '" + std::string(motion_name) + "' has more than " +
              std::to_string(Motion::kMostEvents) + " events; give at most " +
              std::to_string(Motion::kMostEvents);
    return false;
  }
  if (!motion) {
    *reason = "unknown KESTRANE_SIM_MOTION '" + std::string(motion_name) +
              "'; use rest, counter, sine:HZ:G (HZ up to 3200, G up to 16) or tilt:ROLL:PITCH (degrees), "
              "optionally followed by up to " +
              std::to_string(Motion::kMostEvents) +
              " events joined with ',': tap:AXIS@T, double-tap:AXIS@T, freefall@T:MS, shake@T:MS, "
              "halfsine:AXIS@T:G:MS (a shock of G up to 200), drop@T:M (from M metres, up to 10) "
              "(AXIS x, y or z; T seconds after measuring began), each may end in *N/P to happen N times, "
              "every P seconds";
    return false;
  }
  result.motion = *motion;
  if (!Empty(environment.odr_error) && !ParseRateError(environment.odr_error, &result.rate_error)) {
    *reason = "KESTRANE_SIM_ODR_ERROR '" + std::string(environment.odr_error) +
              "' is not a percentage within +-" + std::to_string(static_cast<int>(kMostRateError * 100)) +
              "%; give one such as +3% or -2.5%";
    return false;
  }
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
