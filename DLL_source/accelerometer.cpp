// SPDX-License-Identifier: MIT
// The accelerometer exports (binding check, access rule, then the route), and
// their operations when this process drives the sensor: one transaction each.
#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "capture.h"
#include "output_settle.h"
#include "piix4_smbus.h"
#include "port_binding.h"
#include "route.h"
#include "smbus_host.h"

namespace {

using namespace kestrane::adxl345;
namespace smbus = kestrane::smbus;

// A read-only register passes here, while WriteRefused turns it away; only the reserved range is
// closed to both.
bool ReadRefused(uint8_t reg) { return AccessOf(reg) == Access::kReserved; }

// DEVID, the reserved range and every read-only register of the map. Addresses
// above the map are not refused: they belong to nothing we know of.
bool WriteRefused(uint8_t reg) {
  const Access access = AccessOf(reg);
  return access == Access::kReserved || access == Access::kReadOnly;
}

// Axes tests the host's feature bits with the public constant, so the two values must stay equal
// or it would choose the wrong kind of read.
static_assert(KESTRANE_HOST_I2C_BLOCK_READ == kestrane::piix4::kFeatureI2cBlockRead,
              "the library and the port driver name the same bit");

constexpr int kAxes = 3;
constexpr int kDataBytes = 2 * kAxes;  // DATAX0 .. DATAZ1

// Takes no turn itself: the three axis exports take one before calling. The binding is checked
// before the pointer, so a null pointer on an unbound library gives KESTRANE_NOT_BOUND.
int ReadAxis(uint8_t data0_register, int16_t* value) {
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (value == nullptr) return KESTRANE_REFUSED;
  // Comes after both checks, so that a refused call returns without waiting.
  kestrane::settle::WaitForNewSample();
  return kestrane::Route().axis(data0_register, value);
}

}  // namespace

namespace kestrane::direct {

int Read(uint8_t reg, uint8_t* value) {
  // TakeEvents empties its store, so an event is handed out once, and a failed read leaves it for
  // the next. With 0x02 read and 0x80 stored, the caller gets 0x82.
  const int result = smbus::ReadByteData(kDeviceAddress, reg, value);
  // A capture of this process reads INT_SOURCE too: the events it cleared
  // are this read's.
  if (result == KESTRANE_OK && reg == kRegIntSource) *value |= capture::TakeEvents();
  return result;
}

int Write(uint8_t reg, uint8_t value) { return smbus::WriteByteData(kDeviceAddress, reg, value); }

int Init() {
  smbus::ClearHostStatus();
  return smbus::WriteByteData(kDeviceAddress, kRegPowerCtl, kPowerCtlMeasure);
}

// Both bytes of the axis come in one word transaction; two byte reads could join halves of
// different samples.
int Axis(uint8_t data0_register, int16_t* value) {
  return smbus::ReadWordData(kDeviceAddress, data0_register, value);
}

// With block reads all six bytes come in one transaction. The fallback makes three, so a new
// sample may arrive between axes.
int Axes(int16_t* x, int16_t* y, int16_t* z) {
  // Gathered here first: a failure on a later axis returns with the caller's three values
  // untouched.
  int16_t axes[kAxes] = {};
  if (kestrane::HostFeatures() & KESTRANE_HOST_I2C_BLOCK_READ) {
    uint8_t bytes[kDataBytes] = {};
    const int result = smbus::ReadI2cBlock(kDeviceAddress, kRegDataX0, bytes, kDataBytes);
    if (result != KESTRANE_OK) return result;
    // Each axis is its low byte, then its high byte.
    for (int axis = 0; axis < kAxes; ++axis) {
      // Bytes 0x38, 0xFF join to 0xFF38, which as a signed value is -200.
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

int HostFeatures(uint32_t* features) {
  *features = kestrane::HostFeatures();
  return KESTRANE_OK;
}

}  // namespace kestrane::direct

extern "C" int InitAccelerometer(void) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  const int result = kestrane::Route().init();
  // The route's init writes this register without passing through G_Sensor_Write, so the settle
  // code is told here, and only once the write succeeded.
  if (result == KESTRANE_OK) kestrane::settle::Written(kRegPowerCtl, kPowerCtlMeasure);
  return result;
}

extern "C" int G_Sensor_Read(uint8_t reg, uint8_t* value) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (value == nullptr || ReadRefused(reg)) return KESTRANE_REFUSED;
  const int result = kestrane::Route().read(reg, value);
  // Only a successful read is noted, with the value the caller gets, including events merged in by
  // direct::Read.
  if (result == KESTRANE_OK) kestrane::settle::Read(reg, *value);
  return result;
}

extern "C" int G_Sensor_Write(uint8_t reg, uint8_t value) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (WriteRefused(reg)) return KESTRANE_REFUSED;
  const int result = kestrane::Route().write(reg, value);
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

// One turn and one wait cover all three axes, whereas separate calls to the single-axis exports
// each wait anew and may return different samples.
extern "C" int G_Sensor_XYZ_Axes(int16_t* x, int16_t* y, int16_t* z) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (x == nullptr || y == nullptr || z == nullptr) return KESTRANE_REFUSED;
  kestrane::settle::WaitForNewSample();
  return kestrane::Route().axes(x, y, z);
}

extern "C" int Get_Host_Features(uint32_t* features) {
  const auto turn = kestrane::TakeTurn();
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  // direct::HostFeatures writes through the pointer unchecked, so null must be stopped here.
  if (features == nullptr) return KESTRANE_REFUSED;
  return kestrane::Route().host_features(features);
}
