// SPDX-License-Identifier: MIT
// The accelerometer exports: binding check, access rule, one transaction each.
#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "port_binding.h"
#include "smbus_host.h"

namespace {

using namespace kestrane::adxl345;
namespace smbus = kestrane::smbus;

bool ReadRefused(uint8_t reg) { return AccessOf(reg) == Access::kReserved; }

// DEVID, the reserved range and every read-only register of the map. Addresses
// above the map are not refused: they belong to nothing we know of.
bool WriteRefused(uint8_t reg) {
  const Access access = AccessOf(reg);
  return access == Access::kReserved || access == Access::kReadOnly;
}

int ReadAxis(uint8_t data0_register, int16_t* value) {
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (value == nullptr) return KESTRANE_REFUSED;
  return smbus::ReadWordData(kDeviceAddress, data0_register, value);
}

}  // namespace

extern "C" int InitAccelerometer(void) {
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  smbus::ClearHostStatus();
  return smbus::WriteByteData(kDeviceAddress, kRegPowerCtl, kPowerCtlMeasure);
}

extern "C" int G_Sensor_Read(uint8_t reg, uint8_t* value) {
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (value == nullptr || ReadRefused(reg)) return KESTRANE_REFUSED;
  return smbus::ReadByteData(kDeviceAddress, reg, value);
}

extern "C" int G_Sensor_Write(uint8_t reg, uint8_t value) {
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (WriteRefused(reg)) return KESTRANE_REFUSED;
  return smbus::WriteByteData(kDeviceAddress, reg, value);
}

extern "C" int G_Sensor_X_Axis(int16_t* value) { return ReadAxis(kRegDataX0, value); }
extern "C" int G_Sensor_Y_Axis(int16_t* value) { return ReadAxis(kRegDataY0, value); }
extern "C" int G_Sensor_Z_Axis(int16_t* value) { return ReadAxis(kRegDataZ0, value); }
