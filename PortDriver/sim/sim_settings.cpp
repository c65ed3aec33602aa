// SPDX-License-Identifier: MIT
#include "sim_settings.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace kestrane::driver {

namespace {

constexpr uint64_t kSmbusBitTimeNs = 10'000;  // 100 kHz, the PIIX4/ICH host clock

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

}  // namespace

SimEnvironment SimEnvironmentNow() {
  return {std::getenv("KESTRANE_SIM_TIMING"), std::getenv("KESTRANE_SIM_FAULT"),
          std::getenv("KESTRANE_SIM_HOST")};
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
  const std::string_view timing_name = Empty(timing) ? "bus" : timing;
  if (timing_name == "bus") {
    result.host.bit_time_ns = kSmbusBitTimeNs;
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
    *reason = "unknown KESTRANE_SIM_FAULT '" + std::string(fault_name) +
              "'; use none, stuck-busy, never-done, no-complete, no-device or driver-closed";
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
