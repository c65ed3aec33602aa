// SPDX-License-Identifier: MIT
// The "sim" backend: this process's host controller model with the simulated
// sensor behind it, shared with other processes or of its own.
#include <cstdlib>

#include "adxl345_model.h"
#include "backend_table.h"
#include "device_store.h"
#include "host_block.h"
#include "sim_settings.h"

namespace kestrane::driver {

namespace {
struct SimulatedBoard {
  SimulatedBoard(std::shared_ptr<DeviceStore> store, bool sensor_present)
      : sensor(SystemClock(), std::move(store)), bus(sensor, sensor_present) {}
  Adxl345Model sensor;
  SimulatedBus bus;
};
}  // namespace

std::unique_ptr<PortBackend> OpenSimBackend(const std::string& /*argument*/, OpenError* error) {
  SimSettings settings;
  std::string reason;
  if (!ParseSimSettings(SimEnvironmentNow(), &settings, &reason)) {
    error->reason = reason;
    return nullptr;
  }
  if (settings.driver_closed) {
    error->reason = "driver reports closed (KESTRANE_SIM_FAULT=driver-closed); unset it to open";
    return nullptr;
  }
  std::shared_ptr<DeviceStore> store = OpenDeviceStore(std::getenv("KESTRANE_SIM_DEVICE"), &reason);
  if (!store) {
    error->reason = reason;
    return nullptr;
  }
  auto board = std::make_shared<SimulatedBoard>(std::move(store), settings.sensor_present);
  board->sensor.SetMotion(settings.motion);
  board->sensor.SetRateError(settings.rate_error);
  auto host = std::make_unique<HostController>(board->bus, SystemClock(), settings.host);
  return std::make_unique<HostBlockBackend>(board, std::move(host), SimHostDescription(settings));
}

}  // namespace kestrane::driver
