// SPDX-License-Identifier: MIT
#include "shock_report.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "arguments.h"
#include "failure.h"
#include "program.h"
#include "recording.h"

namespace kestrane::tool {

namespace shock = analysis::shock;

namespace {

// Turns recordings into shock figures or a shock response spectrum and prints them. Analyse scales
// a recording's counts to g and has the shock analysis find the event; Summary, Figures and
// Spectrum then work from that Event alone. RunShock serves the command, with results on one
// stream and warnings on the other, while ShockFigures and ShockSpectrumCsv return text for a
// recording already in memory.
constexpr const char* kAxisNames[] = {"x", "y", "z"};

// One event's figures, on its strongest axis (or the one asked for), of one file.
struct Event : shock::Event {
  std::string file;
  // The header's measured rate, not its nominal one, so times and frequencies follow the part's
  // own clock.
  double rate_hz = 0;
  bool gap = false;  // samples were lost: the figures are of those before the first gap
};

// Throws DeviceError when it has too few samples for a shock.
Event Analyse(const Recording& recording, const std::string& name, std::optional<int> only_axis) {
  std::vector<std::array<double, 3>> g;
  g.reserve(recording.counts.size());
  for (const auto& counts : recording.counts)
    g.push_back({counts[0] * recording.header.g_per_count, counts[1] * recording.header.g_per_count,
                 counts[2] * recording.header.g_per_count});
  // A sample at the range's end may stand for more: the peak and all from it are then at least these.
  const double full_scale = recording.header.range_g - 2 * recording.header.g_per_count;
  // Full scale is set two counts inside the nominal range, because the largest positive count
  // falls short of it. At 2 g and 0.0039 g per count it is 2 - 0.0078 = 1.9922 g, which a count of
  // 511 (1.9929 g) passes.
  auto found = shock::AnalyseEvent(g, recording.header.measured_hz, full_scale, only_axis);
  if (!found) throw DeviceError(Quoted(name) + ": too few samples for a shock");
  Event event;
  // Moves the analysis's result into the base part only; the file, rate and gap are this type's
  // own and are filled in below.
  static_cast<shock::Event&>(event) = std::move(*found);
  event.file = name;
  event.rate_hz = recording.header.measured_hz;
  event.gap = recording.gap;
  return event;
}

// Empty when the analysis found no fall before the shock, so callers leave the height out and do
// not print a zero.
std::optional<double> DropHeight(const Event& event) {
  if (!event.fall_s) return std::nullopt;
  return shock::DropHeightM(*event.fall_s);
}

// The machine-readable form, used for both JSON and CSV. A figure that is absent becomes null, so
// every record has the same keys.
Record Summary(const Event& event) {
  const shock::Told told = shock::Rounded(event);
  const auto maybe = [](std::optional<double> value) { return value ? Record(*value) : Record(nullptr); };
  Record record;
  record["file"] = event.file;
  record["axis"] = kAxisNames[event.axis];
  record["peak_g"] = told.peak_g;
  // Sample index to seconds, kept to 0.1 ms: index 1234 at 3200 Hz is 0.385625 s, times 1e4 rounds
  // to 3856, giving 0.3856.
  record["peak_s"] = std::round(event.pulse.peak_index / event.rate_hz * 1e4) / 1e4;
  record["delta_v_m_s"] = told.delta_v_m_s;
  record["duration_ms"] = told.duration_ms;
  record["half_sine_g"] = told.half_sine_g;
  record["half_sine_ms"] = told.half_sine_ms;
  record["drop_height_m"] = maybe(told.drop_height_m);
  record["fall_ms"] = maybe(told.fall_ms);
  record["clipped"] = event.clipped;
  record["gap"] = event.gap;
  return record;
}

// The text form formats the unrounded event itself and does not go through Summary. The peak keeps
// its sign, while delta-V is given as a magnitude.
std::string Figures(const Event& event) {
  std::string line = Printed(
      "peak %+.2f g on %s at %.4f s; delta-V %.3f m/s; %.1f ms above %.0f %% of the "
      "peak; as a half-sine of %.2f g for %.1f ms",
      event.pulse.peak_g, kAxisNames[event.axis], event.pulse.peak_index / event.rate_hz,
      std::abs(event.pulse.delta_v_m_s), event.pulse.duration_s * 1e3, shock::kPulseShare * 100,
      event.pulse.half_sine_g, event.pulse.half_sine_s * 1e3);
  if (const auto height = DropHeight(event))
    line += Printed("; dropped from %.2f m (a fall of %.0f ms)", *height, *event.fall_s * 1e3);
  return line;
}

std::string SummaryText(const Event& event) { return event.file + ": " + Figures(event); }

// The highest frequency is a share of the event's own rate, so recordings at different rates can
// give spectra of different lengths.
std::vector<shock::SrsPoint> Spectrum(const Event& event, double damping) {
  const auto frequencies =
      shock::OctaveFrequencies(shock::kLowestHz, shock::kHighestShareOfRate * event.rate_hz);
  return shock::ResponseSpectrum(event.g, event.rate_hz, frequencies, damping);
}

// Takes two views of each point: a record rounded to fixed decimals, and an aligned text line.
// Both keep the same decimals per column, so a change to one needs the same change in the other.
void PrintSpectrum(std::ostream& out, Format format, const std::vector<shock::SrsPoint>& spectrum) {
  PrintRows<shock::SrsPoint>(
      out, format, spectrum,
      [](const shock::SrsPoint& point) {
        Record record;
        record["frequency_hz"] = std::round(point.frequency_hz * 1e3) / 1e3;
        record["srs_pos_g"] = std::round(point.positive_g * 1e4) / 1e4;
        record["srs_neg_g"] = std::round(point.negative_g * 1e4) / 1e4;
        record["pvss_pos_m_s"] = std::round(point.pv_positive_m_s * 1e5) / 1e5;
        record["pvss_neg_m_s"] = std::round(point.pv_negative_m_s * 1e5) / 1e5;
        return record;
      },
      [](const shock::SrsPoint& point) {
        return Printed("%12.3f %9.4f %9.4f %12.5f %12.5f", point.frequency_hz, point.positive_g,
                       point.negative_g, point.pv_positive_m_s, point.pv_negative_m_s);
      },
      TextTable::kHeaded);
}

// Goes to the error stream so that rows on the output stay parseable. The two conditions are
// independent, and one event can draw both warnings.
void Warn(std::ostream& err, const Event& event) {
  if (event.gap)
    err << kProgram << ": " << event.file << ": samples were lost in it: its figures are of those before the "
        << "first gap\n";
  if (event.clipped)
    err << kProgram << ": " << event.file
        << ": clipped at the range's full scale (record with a larger --range): "
        << "its figures are a lower bound\n";
}

}  // namespace

// A spectrum is made of the first file only, so options.files must not be empty in that mode.
void RunShock(std::ostream& out, std::ostream& err, Format format, const ShockOptions& options) {
  if (options.spectrum) {
    const std::string& file = options.files.front();
    const Event event = Analyse(ReadRecording(file), file, options.axis);
    // The message below spells this share out as "a tenth", so a change to the constant needs a
    // change of wording too.
    const double trusted_hz = shock::kTrustedShareOfRate * event.rate_hz;
    PrintSpectrum(out, format, Spectrum(event, options.damping));
    err << Printed(
        "%s: shock response and pseudo-velocity spectra of %s in %s, %g %% damping, %d points to the octave; "
        "trustworthy to %.0f Hz (a tenth of the %.0f Hz rate), the rows above it less so\n",
        kProgram, kAxisNames[event.axis], event.file.c_str(), options.damping * 100, shock::kPointsPerOctave,
        trusted_hz, event.rate_hz);
    Warn(err, event);
    return;
  }
  // Every file is analysed before anything is printed, so one that cannot be read or is too short
  // throws before the first result appears.
  std::vector<Event> events;
  for (const std::string& file : options.files)
    events.push_back(Analyse(ReadRecording(file), file, options.axis));
  if (format == Format::kJson) {
    for (const Event& event : events) out << Summary(event).dump() << '\n';
  } else if (format == Format::kCsv) {
    // CSV rows are collected first because PrintRecords takes the whole set in one call; JSON goes
    // out one object to a line.
    std::vector<Record> records;
    records.reserve(events.size());
    for (const Event& event : events) records.push_back(Summary(event));
    PrintRecords(out, format, records);
  } else {
    for (const Event& event : events) out << SummaryText(event) << '\n';
  }
  for (const Event& event : events) Warn(err, event);
}

// Only DeviceError becomes an empty result; other exceptions pass through to the caller.
std::optional<std::string> ShockFigures(const Recording& recording) {
  try {
    return Figures(Analyse(recording, "", std::nullopt));
  } catch (const DeviceError&) {
    return std::nullopt;  // too few samples
  }
}

// Uses the strongest axis and the default damping, since no options reach it. The rows are built
// in a string stream, so a failed analysis returns nothing and leaves no partial table.
std::optional<std::string> ShockSpectrumCsv(const Recording& recording) {
  try {
    std::ostringstream csv;
    PrintSpectrum(csv, Format::kCsv, Spectrum(Analyse(recording, "", std::nullopt), shock::kDefaultDamping));
    return csv.str();
  } catch (const DeviceError&) {
    return std::nullopt;
  }
}

}  // namespace kestrane::tool
