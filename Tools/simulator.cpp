// SPDX-License-Identifier: MIT
#include "simulator.h"

#include <cstdlib>
#include <string>

#include "device_store.h"
#include "failure.h"
#include "selected_sensor.h"
#include "sim_settings.h"

namespace kestrane::tool {

// Power-cycles the simulated sensor that processes share, after checks that each throw before the
// store is opened: the default backend must be selected, the simulator's settings must parse, and
// the device setting must name a shared device.
void ResetSimulatedSensor() {
  // Refused as every other command would refuse these settings.
  if (const std::string backend = SelectedPortDriver(); backend != kDefaultPortDriver) {
    throw UsageError("sim reset resets the simulated sensor; the backend chosen is '" + backend +
                     "' (--driver or KESTRANE_PORT_DRIVER)");
  }
  // Parsed only so that bad settings are refused; the values are not used further here.
  driver::SimSettings settings;
  std::string problem;
  if (!driver::ParseSimSettings(driver::SimEnvironmentNow(), &settings, &problem)) {
    throw DeviceError("simulated sensor: " + problem);
  }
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
  // The reset runs inside Access, on the device it hands over; a false return becomes a
  // DeviceError.
  if (!store->Access([](driver::SimDevice& device) { driver::PowerOn(device.sensor); })) {
    throw DeviceError("simulated sensor: not reset; the line above says why");
  }
}

}  // namespace kestrane::tool
