// SPDX-License-Identifier: MIT
#include "device.h"

#include "Kestrane_Gsensor.h"
#include "failure.h"

namespace kestrane::tool {

uint8_t ReadRegister(uint8_t reg) {
  uint8_t value = 0;
  const int result = G_Sensor_Read(reg, &value);
  CheckHeld(result, RegisterLabel(reg));
  CheckRegister(result, reg, Access::kRead);
  return value;
}

void WriteRegister(uint8_t reg, uint8_t value) {
  const int result = G_Sensor_Write(reg, value);
  CheckHeld(result, RegisterLabel(reg));
  CheckRegister(result, reg, Access::kWrite);
}

std::array<int16_t, 3> ReadAxes() {
  std::array<int16_t, 3> axes{};
  CheckAxes(G_Sensor_XYZ_Axes(&axes[0], &axes[1], &axes[2]));
  return axes;
}

bool ThroughDaemon() {
  G_Sensor_Route route{};
  return Get_Sensor_Route(&route) == KESTRANE_OK && route.through_daemon == 1;
}

std::string WhyNoDaemon() {
  int32_t state = 0;
  if (Get_Sensor_Route_State(&state) != KESTRANE_NOT_BOUND || state != KESTRANE_ROUTE_REFUSED) return {};
  G_Sensor_Route route{};
  Get_Sensor_Route(&route);
  return route.why;
}

void CheckHeld(int result, const std::string& what) {
  if (result != KESTRANE_BUSY) return;
  G_Sensor_Route route{};
  if (Get_Sensor_Route(&route) != KESTRANE_OK || route.through_daemon != 1 || route.last_refusal[0] == '\0')
    return;
  throw DeviceError(
      what + ": busy: in use by " + route.last_refusal + "; wait for it to end, or change it there", result);
}

}  // namespace kestrane::tool
