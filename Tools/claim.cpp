// SPDX-License-Identifier: MIT
#include "claim.h"

#include <cstdlib>
#include <iostream>

#include "arguments.h"
#include "device.h"
#include "device_store.h"
#include "failure.h"
#include "output.h"
#include "process.h"
#include "selected_sensor.h"
#include "system.h"

namespace kestrane::tool {

namespace {

SensorClaim::Held* g_held = nullptr;  // the claim this process holds

// `holder_job` empty where the holder's job cannot be known (a lock on the way to a real sensor).
std::string Refusal(const std::string& job, const std::string& holder, const std::string& holder_job) {
  return job + ": " + holder + " is running " +
         (holder_job.empty() ? std::string("a job that borrows the sensor's registers")
                             : Quoted(holder_job)) +
         " on this sensor, which wants the sensor to itself; wait for it to end";
}

struct SimulatedClaim : SensorClaim::Held {
  explicit SimulatedClaim(std::unique_ptr<driver::DeviceStore> claimed) : store(std::move(claimed)) {}
  ~SimulatedClaim() override { store->Unclaim(); }
  void Lend(const SensorClaim::Lent& lent) override { store->Lend(lent); }
  std::unique_ptr<driver::DeviceStore> store;
};

// A job that ended without putting back what it borrowed left the sensor in
// its settings, which the next job would save as the originals.
void PutBackLeftBehind(const std::string& job, const SensorClaim::Lent& left) {
  std::string told;
  for (const auto& [reg, value] : left) {
    WriteRegister(reg, value);
    told += (told.empty() ? "" : ", ") + RegisterLabel(reg) + " " + Hex(value);
  }
  std::cerr << job << ": put back what a program that ended while it held the sensor left borrowed: " << told
            << '\n';
}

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
    throw DeviceError(Refusal(job, driver::process::Describe(holder), store->ClaimName()));
  store->NameClaim(job);
  auto claim = std::make_unique<SimulatedClaim>(std::move(store));
  if (const SensorClaim::Lent left = claim->store->TakeLeftBehind(); !left.empty())
    PutBackLeftBehind(job, left);
  return claim;
}

}  // namespace

SensorClaim::SensorClaim(const std::string& job) { Take(job); }

SensorClaim::SensorClaim(const std::string& job, Daemon /*shares*/) {
  if (!ThroughDaemon()) Take(job);
}

void SensorClaim::Take(const std::string& job) {
  const std::string backend = SelectedPortDriver();
  if (backend == kDefaultPortDriver) {
    held_ = ClaimSimulated(job);
  } else {
    bool taken = false;
    held_ = sys::ClaimRealSensor(backend, &taken);
    if (!taken) throw DeviceError(Refusal(job, "another program", ""));
  }
  g_held = held_.get();
}

SensorClaim::~SensorClaim() {
  if (g_held == held_.get()) g_held = nullptr;
}

void SensorClaim::Lend(const Lent& lent) {
  if (g_held != nullptr) g_held->Lend(lent);
}

}  // namespace kestrane::tool
