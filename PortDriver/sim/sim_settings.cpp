// SPDX-License-Identifier: MIT
#include "sim_settings.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "adxl345.h"
#include "piix4_smbus.h"

namespace kestrane::driver {

namespace {

struct FaultName {
  std::string_view name;
  SimFault fault;
};

constexpr std::array<FaultName, 6> kFaults{{
    {"none", SimFault::kNone},
    {"stuck-busy", SimFault::kStuckBusy},
    {"never-done", SimFault::kNeverDone},
    {"no-complete", SimFault::kNoComplete},
    {"no-device", SimFault::kNoDevice},
    {"driver-closed", SimFault::kDriverClosed},
}};

bool Empty(const char* value) { return value == nullptr || *value == '\0'; }

// The sensor's fastest rate and its range: a sine beyond them only aliases or clips.
constexpr double kMostSineHz = 3200;
constexpr double kMostSineG = 16;
// A day: events later than that would never be seen by a test or a user.
constexpr double kMostEventTimeS = 86400;
constexpr double kMostRollDeg = 180;
constexpr double kMostPitchDeg = 90;

// A positive number no greater than `most`, the whole of `text`.
std::optional<double> Number(std::string_view text, double most) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!(value > 0 && value <= most)) return std::nullopt;
  return value;
}

// A number from 0 to `most`, the whole of `text`.
std::optional<double> UpTo(std::string_view text, double most) {
  if (text == "0") return 0.0;
  return Number(text, most);
}

// "A:B" split at its first colon.
bool Split(std::string_view text, char separator, std::string_view* first, std::string_view* second) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return false;
  *first = text.substr(0, at);
  *second = text.substr(at + 1);
  return true;
}

// "rest", "counter", "sine:HZ:G": how the part moves, into `motion`.
bool ParseBaseMotion(std::string_view text, Motion* motion) {
  if (text == "rest") return true;
  if (text == "counter") {
    motion->kind = Motion::Kind::kCounter;
    return true;
  }
  std::string_view kind, hz, g;
  if (!Split(text, ':', &kind, &hz) || !Split(hz, ':', &hz, &g)) return false;
  if (kind == "tilt") {
    // Roll and pitch in degrees, each its own sign.
    const auto angle = [](std::string_view number, double most) -> std::optional<double> {
      const bool negative = number.starts_with("-");
      const auto magnitude = UpTo(negative ? number.substr(1) : number, most);
      if (!magnitude) return std::nullopt;
      return negative ? -*magnitude : *magnitude;
    };
    const auto roll = angle(hz, kMostRollDeg);
    const auto pitch = angle(g, kMostPitchDeg);
    if (!roll || !pitch) return false;
    motion->kind = Motion::Kind::kTilt;
    motion->roll_deg = *roll;
    motion->pitch_deg = *pitch;
    return true;
  }
  if (kind != "sine") return false;
  const auto hz_value = Number(hz, kMostSineHz);
  const auto g_value = Number(g, kMostSineG);
  if (!hz_value || !g_value) return false;
  *motion = Motion{Motion::Kind::kSine, *hz_value, *g_value};
  return true;
}

// "tap:AXIS@T", "double-tap:AXIS@T", "freefall@T:MS", "shake@T:MS", the
// events by the names the tool reports them by; "doubletap" as before too.
constexpr std::string_view kDoubleTapBefore = "doubletap";
std::optional<MotionEvent> ParseMotionEvent(std::string_view text) {
  std::string_view head, tail;
  if (!Split(text, '@', &head, &tail)) return std::nullopt;
  MotionEvent event;
  std::string_view kind = head, axis;
  if (Split(head, ':', &kind, &axis)) {
    const bool tap = kind == adxl345::EventNameOf(adxl345::kIntSingleTap);
    const bool double_tap = kind == adxl345::EventNameOf(adxl345::kIntDoubleTap) || kind == kDoubleTapBefore;
    if (!tap && !double_tap) return std::nullopt;
    if (axis.size() != 1 || axis.find_first_of("xyz") != 0) return std::nullopt;
    event.kind = tap ? MotionEvent::Kind::kTap : MotionEvent::Kind::kDoubleTap;
    event.axis = axis[0] - 'x';
    const auto at = UpTo(tail, kMostEventTimeS);
    if (!at) return std::nullopt;
    event.at_s = *at;
    return event;
  }
  const bool fall = kind == adxl345::EventNameOf(adxl345::kIntFreeFall);
  if (!fall && kind != "shake") return std::nullopt;
  event.kind = fall ? MotionEvent::Kind::kFreeFall : MotionEvent::Kind::kShake;
  std::string_view at, ms;
  if (!Split(tail, ':', &at, &ms)) return std::nullopt;
  const auto at_s = UpTo(at, kMostEventTimeS);
  const auto length_ms = Number(ms, kMostEventTimeS * 1e3);
  if (!at_s || !length_ms) return std::nullopt;
  event.at_s = *at_s;
  event.length_s = *length_ms / 1e3;
  return event;
}

// A base motion and events, joined with ','; the base, if given, first.
// `too_many` tells a motion refused only for having more events than it holds.
std::optional<Motion> ParseMotion(std::string_view text, bool* too_many) {
  Motion motion;
  bool first = true;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (comma != std::string_view::npos && text.empty()) return std::nullopt;  // a trailing ','
    if (first && ParseBaseMotion(part, &motion)) {
      first = false;
      continue;
    }
    first = false;
    const auto event = ParseMotionEvent(part);
    if (!event) return std::nullopt;
    if (motion.event_count == Motion::kMostEvents) {
      *too_many = true;
      return std::nullopt;
    }
    motion.events[motion.event_count++] = *event;
  }
  return motion;
}

}  // namespace

SimEnvironment SimEnvironmentNow() {
  return {std::getenv("KESTRANE_SIM_TIMING"), std::getenv("KESTRANE_SIM_FAULT"),
          std::getenv("KESTRANE_SIM_HOST"), std::getenv("KESTRANE_SIM_MOTION")};
}

std::string SimHostDescription(const SimSettings& settings) {
  return settings.host.i2c_block_read ? "simulated ICH" : "simulated PIIX4";
}

bool ParseSimSettings(const SimEnvironment& environment, SimSettings* settings, std::string* reason) {
  const char* timing = environment.timing;
  const char* fault = environment.fault;
  SimSettings result;
  const std::string_view host_name = Empty(environment.host) ? "ich" : environment.host;
  if (host_name == "ich" || host_name == "piix4") {
    result.host.i2c_block_read = host_name == "ich";
  } else {
    *reason = "unknown KESTRANE_SIM_HOST '" + std::string(host_name) + "'; use ich or piix4";
    return false;
  }
  const std::string_view motion_name = Empty(environment.motion) ? "rest" : environment.motion;
  bool too_many = false;
  const auto motion = ParseMotion(motion_name, &too_many);
  if (too_many) {
    *reason = "KESTRANE_SIM_MOTION '" + std::string(motion_name) + "' has more than " +
              std::to_string(Motion::kMostEvents) + " events; give at most " +
              std::to_string(Motion::kMostEvents);
    return false;
  }
  if (!motion) {
    *reason = "unknown KESTRANE_SIM_MOTION '" + std::string(motion_name) +
              "'; use rest, counter, sine:HZ:G (HZ up to 3200, G up to 16) or tilt:ROLL:PITCH (degrees), "
              "optionally followed by up to " +
              std::to_string(Motion::kMostEvents) +
              " events joined with ',': tap:AXIS@T, double-tap:AXIS@T, freefall@T:MS, shake@T:MS "
              "(AXIS x, y or z; T seconds after measuring began)";
    return false;
  }
  result.motion = *motion;
  const std::string_view timing_name = Empty(timing) ? "bus" : timing;
  if (timing_name == "bus") {
    result.host.bit_time_ns = piix4::kBitTimeNs;
  } else if (timing_name == "instant") {
    result.host.bit_time_ns = 0;
  } else {
    *reason = "unknown KESTRANE_SIM_TIMING '" + std::string(timing_name) + "'; use bus or instant";
    return false;
  }

  const std::string_view fault_name = Empty(fault) ? "none" : fault;
  const FaultName* found = nullptr;
  for (const auto& entry : kFaults) {
    if (entry.name == fault_name) found = &entry;
  }
  if (found == nullptr) {
    *reason = "unknown KESTRANE_SIM_FAULT '" + std::string(fault_name) + "'; use ";
    for (size_t i = 0; i < kFaults.size(); ++i) {
      *reason += (i == 0 ? "" : i + 1 == kFaults.size() ? " or " : ", ") + std::string(kFaults[i].name);
    }
    return false;
  }
  switch (found->fault) {
    case SimFault::kNone:
      break;
    case SimFault::kStuckBusy:
      result.host.stuck_busy = true;
      break;
    case SimFault::kNeverDone:
      result.host.never_done = true;
      break;
    case SimFault::kNoComplete:
      result.host.no_complete = true;
      break;
    case SimFault::kNoDevice:
      result.sensor_present = false;
      break;
    case SimFault::kDriverClosed:
      result.driver_closed = true;
      break;
  }
  *settings = result;
  return true;
}

}  // namespace kestrane::driver
