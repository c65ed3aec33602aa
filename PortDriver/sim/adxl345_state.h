// SPDX-License-Identifier: MIT
// Everything the simulated sensor remembers, as plain data of fixed layout, so
// that it can live in memory shared by several processes. The register file
// and measurement state are the device; the physical input is the world
// around it, which a power cycle leaves as it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "adxl345.h"

namespace kestrane::driver {

// Acceleration in g along the device axes.
struct Acceleration {
  double x = 0, y = 0, z = 0;
};

// One output sample as the data registers hold it (already justified).
struct Sample {
  int16_t x = 0, y = 0, z = 0;
};

// The progress of the sensor's own functions (tap, activity, inactivity,
// free fall) and what they have told.
struct EventState {
  uint8_t latched = 0;  // INT_SOURCE's function bits, until INT_SOURCE is read
  uint8_t status = 0;   // ACT_TAP_STATUS: the axes of the last tap and activity
  uint8_t started = 0;  // 1 once a sample was judged since measuring began
  uint8_t tap_phase = 0;
  uint8_t tap_axes = 0;  // the axes the current tap crossed the threshold on
  uint8_t active = 0;    // 1 while an axis is above the activity threshold
  uint8_t inactive = 0;  // 1 once inactivity was told, until an axis moves
  uint8_t falling = 0;   // 1 while every axis is below the free-fall threshold
  uint8_t fell = 0;      // 1 once this fall was told
  uint64_t tap_since_ns = 0;
  uint64_t still_since_ns = 0;
  uint64_t falling_since_ns = 0;
  Acceleration activity_reference;  // ac coupling: the part at rest
  Acceleration inactivity_reference;
};

struct Adxl345State {
  std::array<uint8_t, 256> regs{};
  uint8_t measuring = 0;  // 0: standby, 1: measure
  uint8_t data_ready = 0;
  uint8_t overrun = 0;
  uint64_t next_sample_ns = 0;
  uint64_t time_ns = 0;   // the latest time the device has been brought to
  int32_t counter_x = 0;  // the counter motion's X of the last sample
  // FIFO modes only: a ring of the FIFO plus the output registers; its head is
  // what the data registers show.
  std::array<Sample, adxl345::kFifoCapacity> fifo{};
  uint32_t fifo_head = 0;
  uint32_t fifo_count = 0;
  uint32_t fifo_taken = 0;        // entries ever taken off the head, read or overrun
  uint64_t measure_start_ns = 0;  // when measuring began: the motion's events count from it
  EventState events;
};

struct PhysicalInput {
  uint8_t held = 0;  // 1: `g` replaces the resting motion
  Acceleration g;
  uint8_t self_test_force = 1;  // 0 only in tests: a sensor whose self-test is broken
  uint8_t unplugged = 0;        // 1: off the bus (a loose cable): nothing answers at its address
};

struct SimDevice {
  Adxl345State sensor;
  PhysicalInput input;
};

static_assert(std::is_trivially_copyable_v<SimDevice> && std::is_standard_layout_v<SimDevice>,
              "the device is copied as bytes between processes");

// The datasheet's power-on state: reset values, standby, empty FIFO.
void PowerOn(Adxl345State& state);

// What in a device read from elsewhere (a file) the model cannot work with:
// an index, count or flag out of its range, an input that is not a number.
// Empty when there is nothing. Cheap enough for every access.
std::string Unusable(const SimDevice& device);
// That, and any register no model ever changes (DEVID, the reserved and
// unmapped addresses) holding another value: a device not made by a model.
std::string Inconsistency(const SimDevice& device);

}  // namespace kestrane::driver
