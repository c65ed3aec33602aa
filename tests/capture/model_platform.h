// SPDX-License-Identifier: MIT
// The library's platform layer over the simulated controller and sensor in
// this process, on one clock the test moves by hand: the driver the library
// binds is the port model itself, with no bus time, so a capture runs exactly
// as the sensor's time allows.
#pragma once

#include <cstdint>

#include "adxl345_model.h"
#include "host_controller.h"

namespace model_platform {

// A fresh board (and sensor at power-on) with these options and motion.
void Reset(const kestrane::driver::HostOptions& options, const kestrane::driver::Motion& motion);
void AdvanceMs(uint64_t ms);
void AdvanceUs(uint64_t us);
// The sensor's time, in microseconds.
uint64_t NowUs();
// The wall clock jumps by `us`, as when an administrator sets it; the
// monotonic clock does not.
void StepWallClock(int64_t us);
kestrane::driver::Adxl345Model& Sensor();
// The library's clock runs this many times as fast as the sensor's (1 at a
// Reset), as where the sensor's own clock is off its nominal rate.
void SetHostClockRate(double rate);
// The transactions the library started on the sensor's register `reg`.
uint64_t TransactionsOn(uint8_t reg);
// A read of a controller port, as another user of the controller would make it.
uint8_t ReadPort(uint16_t port);
void WritePort(uint16_t port, uint8_t value);
// False makes the sensor stop answering, as a bus fault would.
void SetSensorPresent(bool present);

}  // namespace model_platform
