// SPDX-License-Identifier: MIT
// The accelerometer exports: binding check, access rule, one transaction each.
#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "capture.h"
#include "daemon_route.h"
#include "output_settle.h"
#include "piix4_smbus.h"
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

static_assert(KESTRANE_HOST_I2C_BLOCK_READ == kestrane::piix4::kFeatureI2cBlockRead,
              "the library and the port driver name the same bit");

constexpr int kAxes = 3;
constexpr int kDataBytes = 2 * kAxes;  // DATAX0 .. DATAZ1

int ReadAxis(uint8_t data0_register, int16_t* value) {
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (value == nullptr) return KESTRANE_REFUSED;
  kestrane::settle::WaitForNewSample();
  if (kestrane::daemon::Routed()) {
    // One sample through the daemon, which serves it without taking it from anyone.
    int16_t axes[kAxes] = {};
    const int result = kestrane::daemon::Axes(&axes[0], &axes[1], &axes[2]);
    if (result == KESTRANE_OK) *value = axes[(data0_register - kRegDataX0) / 2];
    return result;
  }
  return smbus::ReadWordData(kDeviceAddress, data0_register, value);
}

}  // namespace

extern "C" int InitAccelerometer(void) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  int result = KESTRANE_OK;
  if (kestrane::daemon::Routed()) {
    result = kestrane::daemon::Init();
  } else {
    smbus::ClearHostStatus();
    result = smbus::WriteByteData(kDeviceAddress, kRegPowerCtl, kPowerCtlMeasure);
  }
  if (result == KESTRANE_OK) kestrane::settle::Written(kRegPowerCtl, kPowerCtlMeasure);
  return result;
}

extern "C" int G_Sensor_Read(uint8_t reg, uint8_t* value) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (value == nullptr || ReadRefused(reg)) return KESTRANE_REFUSED;
  const bool routed = kestrane::daemon::Routed();
  const int result =
      routed ? kestrane::daemon::Read(reg, value) : smbus::ReadByteData(kDeviceAddress, reg, value);
  if (result != KESTRANE_OK) return result;
  // A capture of this process reads INT_SOURCE too: the events it cleared
  // are this read's.
  if (!routed && reg == kRegIntSource) *value |= kestrane::capture::TakeEvents();
  kestrane::settle::Read(reg, *value);
  return result;
}

extern "C" int G_Sensor_Write(uint8_t reg, uint8_t value) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (WriteRefused(reg)) return KESTRANE_REFUSED;
  const int result = kestrane::daemon::Routed() ? kestrane::daemon::Write(reg, value)
                                                : smbus::WriteByteData(kDeviceAddress, reg, value);
  if (result == KESTRANE_OK) kestrane::settle::Written(reg, value);
  return result;
}

extern "C" int G_Sensor_X_Axis(int16_t* value) {
  const auto turn = kestrane::TakeTurn();
  return ReadAxis(kRegDataX0, value);
}
extern "C" int G_Sensor_Y_Axis(int16_t* value) {
  const auto turn = kestrane::TakeTurn();
  return ReadAxis(kRegDataY0, value);
}
extern "C" int G_Sensor_Z_Axis(int16_t* value) {
  const auto turn = kestrane::TakeTurn();
  return ReadAxis(kRegDataZ0, value);
}

extern "C" int G_Sensor_XYZ_Axes(int16_t* x, int16_t* y, int16_t* z) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (x == nullptr || y == nullptr || z == nullptr) return KESTRANE_REFUSED;
  kestrane::settle::WaitForNewSample();
  if (kestrane::daemon::Routed()) return kestrane::daemon::Axes(x, y, z);
  int16_t axes[kAxes] = {};
  if (kestrane::HostFeatures() & KESTRANE_HOST_I2C_BLOCK_READ) {
    uint8_t bytes[kDataBytes] = {};
    const int result = smbus::ReadI2cBlock(kDeviceAddress, kRegDataX0, bytes, kDataBytes);
    if (result != KESTRANE_OK) return result;
    // Each axis is its low byte, then its high byte.
    for (int axis = 0; axis < kAxes; ++axis) {
      axes[axis] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * axis] | (bytes[2 * axis + 1] << 8)));
    }
  } else {
    const uint8_t first[kAxes] = {kRegDataX0, kRegDataY0, kRegDataZ0};
    for (int axis = 0; axis < kAxes; ++axis) {
      const int result = smbus::ReadWordData(kDeviceAddress, first[axis], &axes[axis]);
      if (result != KESTRANE_OK) return result;
    }
  }
  *x = axes[0];
  *y = axes[1];
  *z = axes[2];
  return KESTRANE_OK;
}

extern "C" int Get_Host_Features(uint32_t* features) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (features == nullptr) return KESTRANE_REFUSED;
  if (kestrane::daemon::Routed()) return kestrane::daemon::HostFeatures(features);
  *features = kestrane::HostFeatures();
  return KESTRANE_OK;
}
