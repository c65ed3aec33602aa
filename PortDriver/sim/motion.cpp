// SPDX-License-Identifier: MIT
#include "motion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "adxl345.h"

namespace kestrane::driver {

namespace {

// Slow rocking of a count or two, so a live view visibly moves, yet small
// beside the part's 0 g offset, which a flat calibration must find.
constexpr double kTiltXG = 0.006;
constexpr double kTiltYG = 0.004;
constexpr double kTiltXPeriodS = 7.0;
constexpr double kTiltYPeriodS = 11.0;
constexpr double kNoiseG = 0.003;  // rms; about 0.75 LSB at 3.9 mg/LSB

// The motion's events: a tap is a square pulse well above the usual 3 g
// threshold and shorter than the usual 10 ms limit; a double tap's second
// follows inside the usual 20 ms latency plus 80 ms window.
constexpr double kTapG = 4.0;
constexpr double kTapS = 0.005;
constexpr double kDoubleTapGapS = 0.06;
constexpr double kShakeG = 2.0;
constexpr double kShakeHz = 8.0;
// A drop's impact: the velocity the fall gained, taken away by a half-sine
// of this peak (a firm floor, well within the part's 16 g).
constexpr double kDropImpactG = 10.0;

// A drop from `height_m` falls this long, and its impact lasts the second:
// a half-sine of peak A and length T changes the velocity by 2 A T / pi.
double FallS(double height_m) { return std::sqrt(2 * height_m / adxl345::kStandardGravity); }
double ImpactS(double height_m) {
  const double speed = std::sqrt(2 * adxl345::kStandardGravity * height_m);
  return std::numbers::pi * speed / (2 * kDropImpactG * adxl345::kStandardGravity);
}
double HalfSine(double peak_g, double length_s, double since_start_s) {
  return peak_g * std::sin(std::numbers::pi * since_start_s / length_s);
}

// splitmix64's finaliser: noise from the sample's time, with no generator state to share.
uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

double Gaussian(uint64_t t_ns, uint64_t axis) {
  constexpr double kUnit = 1.0 / 9007199254740992.0;  // 2^-53
  const uint64_t a = Mix(t_ns * 8 + axis * 2 + 1);
  const uint64_t b = Mix(a);
  const double u1 = static_cast<double>((a >> 11) + 1) * kUnit;  // (0, 1]: log stays finite
  const double u2 = static_cast<double>(b >> 11) * kUnit;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

bool Within(double t, double from, double length) { return t >= from && t < from + length; }

// When the occurrence of a repeated event that `since_s` falls in (or
// after, once it no longer repeats) began.
double LatestStart(const MotionEvent& event, double since_s) {
  if (event.times <= 1 || since_s <= event.at_s) return event.at_s;
  const double done = std::floor((since_s - event.at_s) / event.every_s);
  return event.at_s + std::min(done, static_cast<double>(event.times - 1)) * event.every_s;
}

// The motion's events at `since_s` seconds after measuring began, on top of `g`.
Acceleration WithEvents(Acceleration g, const Motion& motion, double since_s, uint64_t t_ns) {
  for (size_t i = 0; i < motion.event_count; ++i) {
    MotionEvent event = motion.events[i];
    event.at_s = LatestStart(event, since_s);
    double* axis = event.axis == 0 ? &g.x : event.axis == 1 ? &g.y : &g.z;
    switch (event.kind) {
      case MotionEvent::Kind::kTap:
        if (Within(since_s, event.at_s, kTapS)) *axis += kTapG;
        break;
      case MotionEvent::Kind::kDoubleTap:
        if (Within(since_s, event.at_s, kTapS) || Within(since_s, event.at_s + kDoubleTapGapS, kTapS))
          *axis += kTapG;
        break;
      case MotionEvent::Kind::kFreeFall:
        // Falling, the part feels nothing but its own noise.
        if (Within(since_s, event.at_s, event.length_s)) {
          const Acceleration rest = RestingAt(t_ns);
          g = {rest.x, rest.y, rest.z - 1};
        }
        break;
      case MotionEvent::Kind::kShake:
        if (Within(since_s, event.at_s, event.length_s)) {
          const double phase = 2 * std::numbers::pi * kShakeHz * (since_s - event.at_s);
          g.x += kShakeG * std::sin(phase);
          g.y += kShakeG * std::sin(phase + 2.0);
          g.z += kShakeG * std::sin(phase + 4.0);
        }
        break;
      case MotionEvent::Kind::kHalfSine:
        if (Within(since_s, event.at_s, event.length_s))
          *axis += HalfSine(event.g, event.length_s, since_s - event.at_s);
        break;
      case MotionEvent::Kind::kDrop: {
        const double landed_s = event.at_s + event.length_s;
        if (Within(since_s, event.at_s, event.length_s)) {
          const Acceleration rest = RestingAt(t_ns);
          g = {rest.x, rest.y, rest.z - 1};
        } else if (Within(since_s, landed_s, ImpactS(event.height_m))) {
          g.z += HalfSine(kDropImpactG, ImpactS(event.height_m), since_s - landed_s);
        }
        break;
      }
    }
  }
  return g;
}

}  // namespace

Acceleration RestingAt(uint64_t t_ns) {
  const double s = static_cast<double>(t_ns) / 1e9;
  const double x = kTiltXG * std::sin(2 * std::numbers::pi * s / kTiltXPeriodS);
  const double y = kTiltYG * std::sin(2 * std::numbers::pi * s / kTiltYPeriodS + 1.0);
  const double z = std::sqrt(1.0 - x * x - y * y);
  return {x + kNoiseG * Gaussian(t_ns, 0), y + kNoiseG * Gaussian(t_ns, 1), z + kNoiseG * Gaussian(t_ns, 2)};
}

Acceleration MotionAt(const Motion& motion, uint64_t t_ns, double since_measuring_s) {
  Acceleration g;
  if (motion.kind == Motion::Kind::kSine) {
    const double t = static_cast<double>(t_ns) / 1e9;
    g = {motion.g * std::sin(2 * std::numbers::pi * motion.hz * t), 0, 1};
  } else if (motion.kind == Motion::Kind::kTilt) {
    const double roll = motion.roll_deg * std::numbers::pi / 180;
    const double pitch = motion.pitch_deg * std::numbers::pi / 180;
    g = {-std::sin(pitch) + kNoiseG * Gaussian(t_ns, 0),
         std::cos(pitch) * std::sin(roll) + kNoiseG * Gaussian(t_ns, 1),
         std::cos(pitch) * std::cos(roll) + kNoiseG * Gaussian(t_ns, 2)};
  } else {
    g = RestingAt(t_ns);
  }
  return WithEvents(g, motion, since_measuring_s, t_ns);
}

namespace {

// The sensor's fastest rate and its range: a sine beyond them only aliases or clips.
constexpr double kMostSineHz = 3200;
constexpr double kMostSineG = 16;
// A day: events later than that would never be seen by a test or a user.
constexpr double kMostEventTimeS = 86400;
constexpr double kMostRollDeg = 180;
// A half-sine's peak: past the part's range it clips, as a real one would.
constexpr double kMostHalfSineG = 200;
constexpr double kMostDropM = 10;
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
// events by the names the tool reports them by ("doubletap" as before too);
// "halfsine:AXIS@T:G:MS" and "drop@T:M".
constexpr std::string_view kDoubleTapBefore = "doubletap";
std::optional<MotionEvent> ParseMotionEvent(std::string_view text) {
  std::string_view head, tail;
  if (!Split(text, '@', &head, &tail)) return std::nullopt;
  MotionEvent event;
  std::string_view kind = head, axis;
  if (Split(head, ':', &kind, &axis)) {
    if (axis.size() != 1 || axis.find_first_of("xyz") != 0) return std::nullopt;
    if (kind == "halfsine") {
      std::string_view at, rest, peak, ms;
      if (!Split(tail, ':', &at, &rest) || !Split(rest, ':', &peak, &ms)) return std::nullopt;
      const auto at_s = UpTo(at, kMostEventTimeS);
      const auto peak_g = Number(peak, kMostHalfSineG);
      const auto length_ms = Number(ms, kMostEventTimeS * 1e3);
      if (!at_s || !peak_g || !length_ms) return std::nullopt;
      event.kind = MotionEvent::Kind::kHalfSine;
      event.axis = axis[0] - 'x';
      event.at_s = *at_s;
      event.g = *peak_g;
      event.length_s = *length_ms / 1e3;
      return event;
    }
    const bool tap = kind == adxl345::EventNameOf(adxl345::kIntSingleTap);
    const bool double_tap = kind == adxl345::EventNameOf(adxl345::kIntDoubleTap) || kind == kDoubleTapBefore;
    if (!tap && !double_tap) return std::nullopt;
    event.kind = tap ? MotionEvent::Kind::kTap : MotionEvent::Kind::kDoubleTap;
    event.axis = axis[0] - 'x';
    const auto at = UpTo(tail, kMostEventTimeS);
    if (!at) return std::nullopt;
    event.at_s = *at;
    return event;
  }
  if (kind == "drop") {
    const auto at_s = UpTo(tail.substr(0, tail.find(':')), kMostEventTimeS);
    const auto height = tail.find(':') == std::string_view::npos
                            ? std::nullopt
                            : Number(tail.substr(tail.find(':') + 1), kMostDropM);
    if (!at_s || !height) return std::nullopt;
    event.kind = MotionEvent::Kind::kDrop;
    event.at_s = *at_s;
    event.height_m = *height;
    event.length_s = FallS(*height);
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

// How long one occurrence of `event` shakes the part: a repeat must not
// begin before it has ended.
double Length(const MotionEvent& event) {
  switch (event.kind) {
    case MotionEvent::Kind::kTap:
      return kTapS;
    case MotionEvent::Kind::kDoubleTap:
      return kDoubleTapGapS + kTapS;
    case MotionEvent::Kind::kDrop:
      return event.length_s + ImpactS(event.height_m);
    default:
      return event.length_s;
  }
}

// An event, then "*N/P": N times, one every P seconds, all within a day.
std::optional<MotionEvent> ParseRepeatedEvent(std::string_view text) {
  std::string_view once = text, repeat, times, every;
  if (!Split(text, '*', &once, &repeat)) return ParseMotionEvent(text);
  auto event = ParseMotionEvent(once);
  if (!event || !Split(repeat, '/', &times, &every)) return std::nullopt;
  const auto count = Number(times, kMostEventTimeS);
  const auto every_s = Number(every, kMostEventTimeS);
  if (!count || *count != std::floor(*count) || !every_s || *every_s <= Length(*event) ||
      event->at_s + (*count - 1) * *every_s > kMostEventTimeS)
    return std::nullopt;
  event->times = static_cast<uint32_t>(*count);
  event->every_s = *every_s;
  return event;
}

}  // namespace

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
    const auto event = ParseRepeatedEvent(part);
    if (!event) return std::nullopt;
    if (motion.event_count == Motion::kMostEvents) {
      *too_many = true;
      return std::nullopt;
    }
    motion.events[motion.event_count++] = *event;
  }
  return motion;
}

}  // namespace kestrane::driver
