// SPDX-License-Identifier: MIT
// The simulated world, kept apart from the simulated part: how the part
// moves, the events that shake it, the sensor's noise, and how
// KESTRANE_SIM_MOTION spells them. The model turns what the part feels into
// samples and registers; nothing here knows of either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "adxl345_state.h"

namespace kestrane::driver {

// How the part moves while no acceleration is held: lying flat with its slow
// rocking and noise; a counter, whose X is one count above the previous
// sample's (wrapping within the data format's range), Y = -X and Z = 1 g, so
// that a lost or repeated sample shows in the data; or a sine of `hz` and
// amplitude `g` on X, with 1 g on Z; or held still at a tilt (roll about X,
// then pitch), feeling gravity and noise alone.
//
// Events can be added to any of them, at times counted from when the sensor
// began measuring: a tap (a 4 g pulse of 5 ms on one axis), a double tap (two
// of them 60 ms apart), a free fall (every axis near 0 g), a shake (2 g at
// 8 Hz on every axis), a half-sine shock (of a given peak and length on one
// axis), and a drop (a free fall from a given height, then the impact that
// stops it: a half-sine of 10 g on Z whose velocity change is the fall's).
//
// An event may repeat: N times, one every P seconds from its first.
struct MotionEvent {
  enum class Kind : uint8_t { kTap, kDoubleTap, kFreeFall, kShake, kHalfSine, kDrop } kind = Kind::kTap;
  int axis = 0;  // taps and half-sines: 0 X, 1 Y, 2 Z
  double at_s = 0;
  double length_s = 0;  // free fall, shake, half-sine; a drop's fall
  double g = 0;         // a half-sine's peak
  double height_m = 0;  // a drop's
  uint32_t times = 1;
  double every_s = 0;
};

struct Motion {
  enum class Kind { kRest, kCounter, kSine, kTilt } kind = Kind::kRest;
  double hz = 0;
  double g = 0;
  double roll_deg = 0;
  double pitch_deg = 0;
  static constexpr size_t kMostEvents = 16;
  std::array<MotionEvent, kMostEvents> events{};
  size_t event_count = 0;
};

// The physical situation of the device at a time: lying flat, slowly rocking,
// with a little sensor noise. A function of time alone, so every process that
// shares the device sees the same motion.
Acceleration RestingAt(uint64_t t_ns);

// What the world makes the part feel at `t_ns`, `since_measuring_s` after it
// began measuring (the events' times count from there): the motion and its
// events, before the part's own offsets and self-test force. The counter
// motion is the part's own test pattern, made in counts: here it rests.
Acceleration MotionAt(const Motion& motion, uint64_t t_ns, double since_measuring_s);

// "rest", "counter", "sine:HZ:G", "tilt:ROLL:PITCH", then events
// ("tap:AXIS@T", "double-tap:AXIS@T", "freefall@T:MS", "shake@T:MS",
// "halfsine:AXIS@T:G:MS", "drop@T:M", each optionally repeated:
// "tap:x@1*100/0.2"), joined with ','. Nothing when the text is not one; `too_many`
// tells a motion refused only for having more events than it holds.
std::optional<Motion> ParseMotion(std::string_view text, bool* too_many);

}  // namespace kestrane::driver
