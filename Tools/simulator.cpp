// SPDX-License-Identifier: MIT
#include "simulator.h"

#include <cstdlib>
#include <string>

#include "device_store.h"
#include "failure.h"

namespace kestrane::tool {

void ResetSimulatedSensor() {
  const char* setting = std::getenv("KESTRANE_SIM_DEVICE");
  bool shared = false;
  std::string name, reason;
  if (!driver::ParseDeviceSetting(setting, &shared, &name, &reason)) throw UsageError(reason);
  if (!shared) {
    throw UsageError(
        "KESTRANE_SIM_DEVICE=private gives each process a sensor of its own, fresh at start; "
        "there is none to reset");
  }
  const auto store = driver::OpenSharedStore(name, &reason);
  if (!store) throw DeviceError("simulated sensor: " + reason);
  store->Access([](driver::SimDevice& device) { driver::PowerOn(device.sensor); });
}

}  // namespace kestrane::tool
