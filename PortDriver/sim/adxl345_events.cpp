// SPDX-License-Identifier: MIT
#include "adxl345_events.h"

#include <cmath>

#include "adxl345.h"

namespace kestrane::driver {

using namespace kestrane::adxl345;

namespace {

// Where a tap stands. A tap is acceleration above THRESH_TAP for no longer
// than DUR; a second one that starts after LATENT and within WINDOW of the
// first one's end makes a double tap.
enum TapPhase : uint8_t {
  kTapIdle,
  kTapFirst,    // above the threshold: the first tap
  kTapLatent,   // the first tap ended; waiting out LATENT
  kTapWindow,   // waiting for the second tap to start
  kTapSecond,   // above the threshold: the second tap
  kTapTooLong,  // above for longer than a tap, or invalidated: wait until below
  kTapPhases
};

constexpr uint8_t kAxisBits[3] = {kAxisBitX, kAxisBitY, kAxisBitZ};

double Axis(const Acceleration& g, int axis) { return axis == 0 ? g.x : axis == 1 ? g.y : g.z; }

uint64_t Ns(double seconds) { return static_cast<uint64_t>(std::llround(seconds * 1e9)); }

// The axes among `enabled` (X 0x04, Y 0x02, Z 0x01) whose magnitude is above
// `threshold_g`, measured from `reference` (ac coupling) or from 0 g (dc).
uint8_t AxesAbove(const Acceleration& g, uint8_t enabled, double threshold_g, const Acceleration* reference) {
  uint8_t above = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if ((enabled & kAxisBits[axis]) == 0) continue;
    const double value = Axis(g, axis) - (reference != nullptr ? Axis(*reference, axis) : 0.0);
    if (std::abs(value) > threshold_g) above |= kAxisBits[axis];
  }
  return above;
}

void Latch(EventState& e, const std::array<uint8_t, 256>& regs, uint8_t bit) {
  if (regs[kRegIntEnable] & bit) e.latched |= bit;
}

// A tap in progress: true once it has ended within `duration`, its axes
// recorded; one that outlasts it is no tap.
template <typename Enter>
bool TapEnded(EventState& e, uint8_t above, uint64_t elapsed, uint64_t duration, Enter enter) {
  if (above) {
    if (elapsed > duration) enter(kTapTooLong);
    return false;
  }
  e.status = static_cast<uint8_t>((e.status & ~kTapAxesMask) | e.tap_axes);
  return true;
}

void DetectTap(EventState& e, const std::array<uint8_t, 256>& regs, const Acceleration& g, uint64_t t) {
  const uint8_t threshold = regs[kRegThreshTap];
  const uint64_t duration = Ns(regs[kRegDur] * kDurSPerCount);
  if (threshold == 0 || duration == 0) {  // DUR 0 turns the function off
    e.tap_phase = kTapIdle;
    return;
  }
  const uint8_t above =
      AxesAbove(g, regs[kRegTapAxes] & kTapAxesMask, threshold * kThresholdGPerCount, nullptr);
  const uint64_t latent = Ns(regs[kRegLatent] * kLatentSPerCount);
  const uint64_t window = Ns(regs[kRegWindow] * kLatentSPerCount);
  const bool doubles = latent > 0 && window > 0;
  const uint64_t elapsed = t - e.tap_since_ns;
  auto enter = [&](uint8_t phase) {
    e.tap_phase = phase;
    e.tap_since_ns = t;
  };
  switch (e.tap_phase) {
    case kTapIdle:
      if (above) {
        enter(kTapFirst);
        e.tap_axes = above;
      }
      break;
    case kTapFirst:
      if (!TapEnded(e, above, elapsed, duration, enter)) break;
      Latch(e, regs, kIntSingleTap);
      enter(doubles ? kTapLatent : kTapIdle);
      break;
    case kTapLatent:
      if (above && (regs[kRegTapAxes] & kTapAxesSuppress)) {
        enter(kTapTooLong);  // a spike in the latency suppresses the double tap
      } else if (elapsed >= latent) {
        // Acceleration still above the threshold when the window opens spoils it.
        enter(above ? kTapTooLong : kTapWindow);
      }
      break;
    case kTapWindow:
      if (above) {
        enter(kTapSecond);
        e.tap_axes = above;
      } else if (elapsed > window) {
        enter(kTapIdle);
      }
      break;
    case kTapSecond:
      if (!TapEnded(e, above, elapsed, duration, enter)) break;
      Latch(e, regs, kIntDoubleTap);
      enter(kTapIdle);
      break;
    default:  // kTapTooLong
      if (!above) enter(kTapIdle);
      break;
  }
}

// Activity: any enabled axis above THRESH_ACT, told once as it rises above.
void DetectActivity(EventState& e, const std::array<uint8_t, 256>& regs, const Acceleration& g) {
  const uint8_t control = regs[kRegActInactCtl];
  const auto enabled = static_cast<uint8_t>((control >> kActivityAxesShift) & kTapAxesMask);
  if (enabled == 0) {
    e.active = 0;
    return;
  }
  const bool ac = (control & kActInactCtlActAc) != 0;
  const uint8_t above =
      AxesAbove(g, enabled, regs[kRegThreshAct] * kThresholdGPerCount, ac ? &e.activity_reference : nullptr);
  if (above && !e.active) {
    e.status = static_cast<uint8_t>((e.status & ~(kTapAxesMask << kActivityAxesShift)) |
                                    (above << kActivityAxesShift));
    Latch(e, regs, kIntActivity);
  }
  e.active = above ? 1 : 0;
}

// Inactivity: every enabled axis below THRESH_INACT for TIME_INACT, told
// once until an axis rises above it again.
void DetectInactivity(EventState& e, const std::array<uint8_t, 256>& regs, const Acceleration& g,
                      uint64_t t) {
  const uint8_t control = regs[kRegActInactCtl];
  const auto enabled = static_cast<uint8_t>(control & kTapAxesMask);
  const bool ac = (control & kActInactCtlInactAc) != 0;
  const bool still = enabled != 0 && AxesAbove(g, enabled, regs[kRegThreshInact] * kThresholdGPerCount,
                                               ac ? &e.inactivity_reference : nullptr) == 0;
  if (!still) {
    // The time starts again, from here, and so does the ac reference.
    e.inactive = 0;
    e.still_since_ns = t;
    e.inactivity_reference = g;
    return;
  }
  if (!e.inactive && t - e.still_since_ns >= Ns(regs[kRegTimeInact] * kTimeInactSPerCount)) {
    e.inactive = 1;
    e.activity_reference = g;  // activity is judged against the part at rest
    Latch(e, regs, kIntInactivity);
  }
}

// Free fall: every axis below THRESH_FF for TIME_FF, dc-coupled, told once a fall.
void DetectFreeFall(EventState& e, const std::array<uint8_t, 256>& regs, const Acceleration& g, uint64_t t) {
  const uint8_t threshold = regs[kRegThreshFf];
  const bool falling =
      threshold != 0 && AxesAbove(g, kTapAxesMask, threshold * kThresholdGPerCount, nullptr) == 0;
  if (!falling) {
    e.falling = 0;
    e.fell = 0;
    return;
  }
  if (!e.falling) {
    e.falling = 1;
    e.falling_since_ns = t;
  }
  if (!e.fell && t - e.falling_since_ns >= Ns(regs[kRegTimeFf] * kTimeFfSPerCount)) {
    e.fell = 1;
    Latch(e, regs, kIntFreeFall);
  }
}

bool Flag(uint8_t value) { return value <= 1; }

bool Plausible(const Acceleration& g) {
  constexpr double kMost = 1e6;
  return std::abs(g.x) <= kMost && std::abs(g.y) <= kMost && std::abs(g.z) <= kMost;
}

}  // namespace

void RestartEvents(EventState& events) {
  const uint8_t latched = events.latched;
  const uint8_t status = events.status;
  events = EventState{};
  events.latched = latched;  // what was told stays told until INT_SOURCE is read
  events.status = status;
}

void DetectEvents(EventState& events, const std::array<uint8_t, 256>& regs, const Acceleration& g,
                  uint64_t t_ns) {
  if (!events.started) {
    events.started = 1;
    events.activity_reference = events.inactivity_reference = g;
    events.still_since_ns = t_ns;
  }
  DetectTap(events, regs, g, t_ns);
  DetectActivity(events, regs, g);
  DetectInactivity(events, regs, g, t_ns);
  DetectFreeFall(events, regs, g, t_ns);
}

std::string UnusableEvents(const EventState& e) {
  if (e.tap_phase >= kTapPhases) return "holds tap phase " + std::to_string(e.tap_phase);
  if (!Flag(e.started) || !Flag(e.active) || !Flag(e.inactive) || !Flag(e.falling) || !Flag(e.fell)) {
    return "holds an event flag other than 0 or 1";
  }
  if (!Plausible(e.activity_reference) || !Plausible(e.inactivity_reference)) {
    return "holds an event reference that is not a plausible number";
  }
  return {};
}

}  // namespace kestrane::driver
