// SPDX-License-Identifier: MIT
// The "sim" backend: the host controller model with the simulated sensor behind it.
#include <cstdlib>

#include "adxl345_model.h"
#include "backend_table.h"
#include "host_block.h"
#include "sim_settings.h"

namespace kestrane::driver {

namespace {
struct SimulatedBoard {
  explicit SimulatedBoard(bool sensor_present) : sensor(SystemClock()), bus(sensor, sensor_present) {}
  Adxl345Model sensor;
  SimulatedBus bus;
};
}  // namespace

std::unique_ptr<PortBackend> OpenSimBackend(const std::string& /*argument*/, OpenError* error) {
  SimSettings settings;
  std::string reason;
  if (!ParseSimSettings(std::getenv("KESTRANE_SIM_TIMING"), std::getenv("KESTRANE_SIM_FAULT"), &settings,
                        &reason)) {
    error->reason = reason;
    return nullptr;
  }
  if (settings.driver_closed) {
    error->reason = "driver reports closed (KESTRANE_SIM_FAULT=driver-closed); unset it to open";
    return nullptr;
  }
  auto board = std::make_shared<SimulatedBoard>(settings.sensor_present);
  auto host = std::make_unique<HostController>(board->bus, SystemClock(), settings.host);
  return std::make_unique<HostBlockBackend>(board, std::move(host));
}

}  // namespace kestrane::driver
