// SPDX-License-Identifier: MIT
#include "modbus_map.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "adxl345.h"
#include "piix4_smbus.h"
#include "vibration.h"

namespace kestrane::fleet::modbus_map {

namespace {

// Indexed by the same axis number as the array Latest() gives; the order also decides where each
// axis's figures lie in the map.
constexpr std::array<const char*, 3> kAxes = {"x", "y", "z"};
constexpr double kMilli = 1e3, kMicro = 1e6;

// %g drops trailing zeros, so 1000.0 gives "1000" and 31.5 gives "31.5"; its six significant
// digits fit the buffer even with a sign and an exponent.
std::string Hz(double hz) {
  char text[16];
  std::snprintf(text, sizeof text, "%g", hz);
  return text;
}

// "double-tap" as a name's part: "double_tap"; "31.5" as "31_5".
std::string Identifier(std::string text) {
  for (char& c : text) {
    if (c == '-' || c == '.') c = '_';
  }
  return text;
}

// The order of the pushes is the register map: the figure at index i has its float at 2i and its
// integer at 1000 + 2i, so output_rate, at index 2, reads at 4 and 1004. A figure put in the
// middle, one more event kind or another set of bands moves every figure behind it.
std::vector<Figure> MakeFigures() {
  using Value = std::function<std::optional<double>(const VibrationMetrics&)>;
  std::vector<Figure> figures = {
      {"map_version", "", 1, "", false, "this map's version; a new one only adds figures after the last",
       [](const VibrationMetrics&) { return kVersion; }},
      {"up", "", 1, "", false, "1 while the daemon reaches the sensor and captures, else 0",
       [](const VibrationMetrics& m) { return m.Up() ? 1 : 0; }},
      {"output_rate", "Hz", kMilli, "mHz", false, "the sensor's output rate as set",
       [](const VibrationMetrics& m) { return m.NominalRateHz(); }},
      {"measured_rate", "Hz", kMilli, "mHz", false, "the sensor's output rate as its own clock runs",
       [](const VibrationMetrics& m) { return m.MeasuredRateHz(); }},
      {"window", "s", kMilli, "ms", false, "the length of the window the vibration figures cover",
       [](const VibrationMetrics& m) { return m.WindowS(); }},
      {"samples", "", 1, "", true, "samples drained from the sensor",
       [](const VibrationMetrics& m) { return static_cast<double>(m.Samples()); }},
      {"samples_lost", "", 1, "", true, "samples the sensor made that were lost before a drain",
       [](const VibrationMetrics& m) { return static_cast<double>(m.Lost()); }},
  };
  for (size_t kind = 0; kind < adxl345::kEventNames.size(); ++kind) {
    const std::string name(adxl345::kEventNames[kind].name);
    figures.push_back({"events_" + Identifier(name), "", 1, "", true, name + " events the sensor latched",
                       [kind](const VibrationMetrics& m) { return static_cast<double>(m.Events(kind)); }});
  }
  // Makes a reader of one field of one axis. Until there is a latest window it gives nullopt,
  // which Fill turns into NaN and kNoValue, so that a master can tell "not known" from a true
  // zero.
  const auto latest = [](size_t axis, auto field) -> Value {
    return [axis, field](const VibrationMetrics& m) -> std::optional<double> {
      if (!m.Latest()) return std::nullopt;
      return field((*m.Latest())[axis]);
    };
  };
  // One figure stands for the three axes, read from x.
  figures.push_back({"velocity_band_high", "Hz", kMilli, "mHz", false,
                     "the upper edge of the velocity's band (its lower one is " +
                         Hz(analysis::kVelocityLowHz) + " Hz): half the rate",
                     latest(0, [](const analysis::Vibration& v) { return v.velocity_high_hz; })});
  // The bands of the fastest rate the fleet captures at; at a slower one the highest are unknown.
  const std::vector<double> bands = analysis::OctaveBandsHz(piix4::kMostLosslessCaptureHz);
  // Each axis takes one unbroken block: its four overall figures, then one figure for each band.
  for (size_t axis = 0; axis < kAxes.size(); ++axis) {
    const std::string a = kAxes[axis];
    figures.push_back({a + "_rms", "m/s²", kMilli, "mm/s²", false,
                       "RMS acceleration over the last window, its mean removed",
                       latest(axis, [](const analysis::Vibration& v) { return v.rms; })});
    figures.push_back({a + "_peak", "m/s²", kMilli, "mm/s²", false,
                       "the largest distance from the mean over the last window",
                       latest(axis, [](const analysis::Vibration& v) { return v.peak; })});
    figures.push_back({a + "_crest_factor", "", kMilli, "thousandths", false,
                       "peak over RMS in the last window; 0 when still",
                       latest(axis, [](const analysis::Vibration& v) { return v.crest_factor; })});
    figures.push_back({a + "_velocity_rms", "m/s", kMicro, "µm/s", false,
                       "RMS velocity over the last window, in the band velocity_band_high closes",
                       latest(axis, [](const analysis::Vibration& v) { return v.velocity_rms; })});
    for (const double band : bands) {
      figures.push_back({a + "_octave_" + Identifier(Hz(band)) + "hz", "m/s²", kMilli, "mm/s²", false,
                         "RMS acceleration in the octave band of nominal centre " + Hz(band) + " Hz",
                         [axis, band](const VibrationMetrics& m) -> std::optional<double> {
                           if (!m.Latest()) return std::nullopt;
                           // The band is looked up by its nominal centre and not by its index, so
                           // a window with fewer bands gives nullopt for those it lacks. The
                           // comparison is exact: both sides must hold the same double for a
                           // centre.
                           for (const analysis::OctaveBand& b : (*m.Latest())[axis].octaves) {
                             if (b.nominal_hz == band) return b.rms;
                           }
                           return std::nullopt;
                         }});
    }
  }
  return figures;
}

// Rounds to the nearest step of the integer's unit: an RMS of 9.8066 m/s² at scale 1000 becomes
// 9807. A negative value becomes 0, since converting it to an unsigned type would be undefined.
uint32_t Integer(const Figure& figure, double value) {
  const double scaled = std::round(value * figure.scale);
  if (!(scaled >= 0)) return 0;  // NaN too
  // fmod wraps before the cast, because a double beyond 32 bits cannot be cast with a defined
  // result: a count of 4294967298 reads as 2.
  if (figure.counter) return static_cast<uint32_t>(std::fmod(scaled, 4294967296.0));
  // A gauge too large stops at 0xFFFFFFFE, so that it is not taken for a figure without a value.
  return scaled >= static_cast<double>(kNoValue) ? kNoValue - 1 : static_cast<uint32_t>(scaled);
}

// 9807 is 0x0000264F, so the first register gets 0 and the second 0x264F.
void PutPair(uint32_t value, uint16_t* registers) {
  registers[0] = static_cast<uint16_t>(value >> 16);
  registers[1] = static_cast<uint16_t>(value & 0xFFFF);
}

// "26–27 | 27–28": the pair's addresses as the protocol counts them, then as
// masters count registers (mbpoll's -r; 30027 in Modicon's notation).
std::string Addresses(unsigned base, size_t index) {
  const unsigned first = base + 2 * static_cast<unsigned>(index);
  const auto pair = [](unsigned at) { return std::to_string(at) + "–" + std::to_string(at + 1); };
  return pair(first) + " | " + pair(first + 1);
}

}  // namespace

// Built once, at the first call, and constant from then on, so that addresses and register count
// stay the same for as long as the program runs.
const std::vector<Figure>& Figures() {
  static const std::vector<Figure> figures = MakeFigures();
  return figures;
}

// The integers come last, so their end is the end of the whole. The floats must end before
// kIntegerBase, which leaves room for 500 figures.
size_t RegisterCount() { return kIntegerBase + 2 * Figures().size(); }

// A read must lie wholly in one encoding: with 20 figures the floats span 0 to 39, so two
// registers from 38 are served and two from 39 are not. A read may start or end in the middle of a
// pair.
bool Served(unsigned address, unsigned count) {
  const unsigned span = 2 * static_cast<unsigned>(Figures().size());
  const auto within = [&](unsigned base) { return address >= base && address + count <= base + span; };
  return count > 0 && (within(kFloatBase) || within(kIntegerBase));
}

// Registers in the gap between the encodings are left as they were. `registers` is indexed without
// a check, so its length must be at least RegisterCount().
void Fill(const VibrationMetrics& metrics, std::span<uint16_t> registers) {
  const std::vector<Figure>& figures = Figures();
  for (size_t i = 0; i < figures.size(); ++i) {
    // Read once for both encodings, so that the two show the same value.
    const std::optional<double> value = figures[i].value(metrics);
    uint16_t* as_float = &registers[kFloatBase + 2 * i];
    uint16_t* as_integer = &registers[kIntegerBase + 2 * i];
    // IEEE 754 bits, high word first, as each register goes big-endian: bytes ABCD on the wire.
    PutPair(std::bit_cast<uint32_t>(value ? static_cast<float>(*value) : std::nanf("")), as_float);
    PutPair(value ? Integer(figures[i], *value) : kNoValue, as_integer);
  }
}

// Rows come from the same table and bases as Fill uses, so the printed addresses follow any change
// to the figures.
std::string Markdown() {
  std::string out =
      "| Figure | Float32, 0-based | 1-based | Integer, 0-based | 1-based | Unit | Integer in | What |\n"
      "|---|---|---|---|---|---|---|---|\n";
  const std::vector<Figure>& figures = Figures();
  for (size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    // The counter is tested first: counters have no integer unit either, and would otherwise be
    // shown as "as is", without their wrap.
    const std::string integer = f.counter                ? "count, modulo 2³²"
                                : f.integer_unit.empty() ? "as is"
                                                         : f.integer_unit;
    out += "| `" + f.name + "` | " + Addresses(kFloatBase, i) + " | " + Addresses(kIntegerBase, i) + " | " +
           (f.unit.empty() ? "—" : f.unit) + " | " + integer + " | " + f.what + " |\n";
  }
  return out;
}

}  // namespace kestrane::fleet::modbus_map
