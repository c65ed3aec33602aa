// SPDX-License-Identifier: MIT
#include "claim.h"

#include <cstdlib>

#include "device_store.h"
#include "failure.h"
#include "process.h"
#include "system.h"

namespace kestrane::tool {

namespace {

std::string Refusal(const std::string& job, const std::string& holder) {
  return job + ": " + holder +
         " is running a self-test, calibration or capture on this sensor, which wants the sensor to itself; "
         "wait for it to end";
}

struct SimulatedClaim : SensorClaim::Held {
  explicit SimulatedClaim(std::unique_ptr<driver::DeviceStore> claimed) : store(std::move(claimed)) {}
  ~SimulatedClaim() override { store->Unclaim(); }
  std::unique_ptr<driver::DeviceStore> store;
};

// Null for a sensor no other program can reach, or one the driver will refuse
// to open anyway (it says why).
std::unique_ptr<SensorClaim::Held> ClaimSimulated(const std::string& job) {
  bool shared = false;
  std::string name, reason;
  if (!driver::ParseDeviceSetting(std::getenv("KESTRANE_SIM_DEVICE"), &shared, &name, &reason) || !shared) {
    return nullptr;
  }
  auto store = driver::OpenSharedStore(name, &reason);
  if (!store) return nullptr;
  if (const uint64_t holder = store->Claim())
    throw DeviceError(Refusal(job, driver::process::Describe(holder)));
  return std::make_unique<SimulatedClaim>(std::move(store));
}

}  // namespace

SensorClaim::SensorClaim(const std::string& job) {
  const char* setting = std::getenv("KESTRANE_PORT_DRIVER");
  const std::string backend = setting != nullptr && *setting != '\0' ? setting : "sim";
  if (backend == "sim") {
    held_ = ClaimSimulated(job);
    return;
  }
  bool taken = false;
  held_ = sys::ClaimRealSensor(backend, &taken);
  if (!taken) throw DeviceError(Refusal(job, "another program"));
}

SensorClaim::~SensorClaim() = default;

}  // namespace kestrane::tool
