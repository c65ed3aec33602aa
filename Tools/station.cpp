// SPDX-License-Identifier: MIT
#include "station.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "adxl345.h"
#include "arguments.h"
#include "device.h"
#include "failure.h"
#include "system.h"

namespace kestrane::tool {

using namespace kestrane::adxl345;

namespace {

constexpr char kAxisNames[3] = {'X', 'Y', 'Z'};
constexpr const char* kOrientationAxes = "xyz";  // as --orientation spells them
constexpr uint8_t kOffsetRegisters[3] = {kRegOfsX, kRegOfsY, kRegOfsZ};
// Both jobs measure in full resolution (256 counts per g in every range) at
// +-16 g, where the self-test force on top of 1 g cannot clip.
constexpr uint8_t kStationFormat = kDataFormatFullRes | kDataFormatRange16g;
// Turn-on takes 1.1 ms plus one output period; the first samples after a
// change of settings are dropped.
constexpr unsigned kSettleSamples = 4;
// A sample not ready within this many periods (plus the bus's own time) is missing.
constexpr double kSamplePatiencePeriods = 10;
constexpr double kSamplePatienceS = 0.2;
constexpr double kPollS = 0.0005;
constexpr double kMilliG = 1000;
// Beyond the 0 g offsets a part may have (150 mg for X and Y, 250 mg for Z)
// with some margin: a device lying otherwise than it was said to.
constexpr double kMostCalibrationErrorG = 0.4;

using Axes = std::array<double, 3>;

// Registers the jobs change for their measurement, put back afterwards in
// this order, measurement last.
constexpr uint8_t kBorrowed[] = {kRegDataFormat, kRegBwRate, kRegFifoCtl, kRegPowerCtl};

// What a job borrowed, and putting it back. Every register is tried, even
// after one fails: a sensor left in self-test at +-16 g misleads every
// program that reads it, so each one that could not be put back is named.
class BorrowedRegisters {
 public:
  BorrowedRegisters() {
    for (const uint8_t reg : kBorrowed) saved_.push_back({reg, ReadRegister(reg)});
  }

  uint8_t Saved(uint8_t reg) const {
    return std::find_if(saved_.begin(), saved_.end(), [reg](const Loan& s) { return s.reg == reg; })->value;
  }
  // Borrows one more register (with the value it has now), put back before
  // the measurement is.
  void Borrow(uint8_t reg) { saved_.insert(saved_.end() - 1, {reg, ReadRegister(reg)}); }
  // The job keeps what it wrote to these after all.
  void Keep(uint8_t reg) {
    std::erase_if(saved_, [reg](const Loan& s) { return s.reg == reg; });
  }
  // Empty when all is back; else one clause per register that is not.
  std::string Restore() const {
    std::string failures;
    for (const Loan& s : saved_) {
      try {
        WriteRegister(s.reg, s.value);
      } catch (const DeviceError& error) {
        char value[8];
        std::snprintf(value, sizeof value, "0x%02X", s.value);
        failures += std::string(failures.empty() ? "" : "; ") + "could not put back " + error.what() +
                    " (it should hold " + value + ")";
      }
    }
    return failures;
  }

 private:
  struct Loan {
    uint8_t reg, value;
  };
  std::vector<Loan> saved_;
};

// Runs `job` on borrowed registers and puts them all back, whether it ends
// or fails; a failure to put any back is an error of its own, told after the
// job's, with each register and the value it should have.
template <typename Job>
auto Borrowing(BorrowedRegisters& borrowed, Job job) {
  constexpr const char* kFix = "; set them with 'kestrane-gsensor set'";
  std::string left;
  try {
    auto result = job();
    left = borrowed.Restore();
    if (left.empty()) return result;
  } catch (const DeviceError& error) {
    left = borrowed.Restore();
    if (left.empty()) throw;
    throw DeviceError(std::string(error.what()) + "; and " + left + kFix, error.result);
  }
  throw DeviceError(left + kFix);
}

// An offset register holds a signed count.
int TwosComplement(uint8_t value) { return value >= 0x80 ? value - 0x100 : value; }

// "+z", "-x": as --orientation takes it.
std::string OrientationName(const Orientation& up) {
  return std::string(1, up.sign > 0 ? '+' : '-') + kOrientationAxes[up.axis];
}

// The user's rate when the self-test is valid at it, else 100 Hz.
uint8_t StationRate(uint8_t bw_rate) {
  const uint8_t code = bw_rate & kBwRateRateMask;
  const bool valid =
      (bw_rate & kBwRateLowPower) == 0 && ((code >= kRate100Hz && code <= kRate800Hz) || code == kRate3200Hz);
  return valid ? code : kRate100Hz;
}

void Measure(uint8_t rate, uint8_t data_format) {
  WriteRegister(kRegPowerCtl, 0);  // standby while the settings change
  WriteRegister(kRegBwRate, rate);
  WriteRegister(kRegDataFormat, data_format);
  WriteRegister(kRegFifoCtl, kFifoModeBypass);
  WriteRegister(kRegPowerCtl, kPowerCtlMeasure);
}

void WaitForSample(uint8_t rate, const std::atomic<bool>& stop) {
  const double deadline = sys::NowSeconds() + kSamplePatiencePeriods / OutputRateHz(rate) + kSamplePatienceS;
  while ((ReadRegister(kRegIntSource) & kIntDataReady) == 0) {
    if (stop) throw DeviceError("interrupted before the end; the borrowed registers are put back");
    if (sys::NowSeconds() > deadline) {
      throw DeviceError("no new sample from the sensor: DATA_READY stayed off while measuring");
    }
    sys::SleepUntil(sys::NowSeconds() + kPollS, stop);
  }
}

// The mean of `samples` fresh samples, in counts.
Axes Average(unsigned samples, uint8_t rate, const std::atomic<bool>& stop) {
  Axes sum{};
  for (unsigned i = 0; i < kSettleSamples + samples; ++i) {
    WaitForSample(rate, stop);
    const auto axes = ReadAxes();
    if (i < kSettleSamples) continue;
    for (int axis = 0; axis < 3; ++axis) sum[axis] += axes[axis];
  }
  for (double& axis : sum) axis /= samples;
  return sum;
}

double Rounded(double value, int decimals) {
  const double unit = std::pow(10.0, decimals);
  return std::round(value * unit) / unit;
}

// Between the datasheet's supply points the factor is interpolated.
double SupplyFactor(double supply_v, int axis) {
  const auto& table = kSelfTestSupplyFactors;
  auto factor = [axis](const SelfTestSupplyFactor& point) { return axis == 2 ? point.z : point.xy; };
  for (size_t i = 1; i < std::size(table); ++i) {
    if (supply_v <= table[i].supply_v) {
      const double t = (supply_v - table[i - 1].supply_v) / (table[i].supply_v - table[i - 1].supply_v);
      return factor(table[i - 1]) + t * (factor(table[i]) - factor(table[i - 1]));
    }
  }
  return factor(table[std::size(table) - 1]);
}

std::string Signed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.*f", decimals, value);
  return text;
}

}  // namespace

std::vector<std::pair<std::string, Orientation>> OrientationChoices() {
  std::vector<std::pair<std::string, Orientation>> choices;
  // Flat, face up, first: the usual way to lie on a bench.
  for (const int axis : {2, 0, 1}) {
    for (const int sign : {1, -1}) {
      choices.push_back({std::string(sign > 0 ? "+" : "-") + kOrientationAxes[axis], {axis, sign}});
    }
  }
  return choices;
}

std::string SupplyText(double volts) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", volts);
  return text;
}

std::string SupplyRangeText() {
  return SupplyText(kSelfTestSupplyFactors[0].supply_v) + " to " +
         SupplyText(kSelfTestSupplyFactors[std::size(kSelfTestSupplyFactors) - 1].supply_v);
}

double ParseSupply(const std::string& text) {
  const double lowest = kSelfTestSupplyFactors[0].supply_v;
  const double highest = kSelfTestSupplyFactors[std::size(kSelfTestSupplyFactors) - 1].supply_v;
  double volts = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), volts, std::chars_format::fixed);
  // Written so that NaN, which compares false with everything, is refused too.
  const bool in_range = volts >= lowest && volts <= highest;
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !in_range) {
    throw UsageError("--supply " + Quoted(text) + ": the supply voltage in volts, " + SupplyRangeText());
  }
  return volts;
}

bool RunSelfTest(std::ostream& out, Format format, const SelfTestOptions& options,
                 const std::atomic<bool>& stop) {
  BorrowedRegisters borrowed;
  const uint8_t rate = StationRate(borrowed.Saved(kRegBwRate));
  const auto [off, on] = Borrowing(borrowed, [&] {
    Measure(rate, kStationFormat);
    const Axes without = Average(options.samples, rate, stop);
    Measure(rate, kStationFormat | kDataFormatSelfTest);
    return std::pair{without, Average(options.samples, rate, stop)};
  });

  const double range_scale = CountsPerG(kStationFormat) / kSelfTestLimitsCountsPerG;
  std::vector<Record> records;
  bool all_pass = true;
  for (int axis = 0; axis < 3; ++axis) {
    const double scale = range_scale * SupplyFactor(options.supply_v, axis);
    const double change = on[axis] - off[axis];
    const double min = kSelfTestLimits[axis].min * scale;
    const double max = kSelfTestLimits[axis].max * scale;
    const bool pass = change >= min && change <= max;
    all_pass = all_pass && pass;
    Record record;
    record["axis"] = std::string(1, kAxisNames[axis]);
    record["off"] = Rounded(off[axis], 1);
    record["on"] = Rounded(on[axis], 1);
    record["change"] = Rounded(change, 1);
    record["min"] = Rounded(min, 1);
    record["max"] = Rounded(max, 1);
    record["pass"] = pass;
    records.push_back(std::move(record));
  }

  if (format == Format::kText) {
    char heading[160];
    std::snprintf(
        heading, sizeof heading,
        "self-test at %g Hz, full resolution, %u samples each, supply %.2f V (counts, %.1f mg each)\n"
        "axis      off       on   change   limits",
        OutputRateHz(rate), options.samples, options.supply_v, kMilliG / CountsPerG(kStationFormat));
    out << heading << '\n';
  }
  PrintTable(out, format, records, [](const Record& r) {
    char line[120];
    std::snprintf(line, sizeof line, "%-4s %8.1f %8.1f %8.1f   %.0f to %.0f: %s",
                  r["axis"].get<std::string>().c_str(), r["off"].get<double>(), r["on"].get<double>(),
                  r["change"].get<double>(), r["min"].get<double>(), r["max"].get<double>(),
                  r["pass"].get<bool>() ? "pass" : "FAIL");
    return std::string(line);
  });
  return all_pass;
}

void RunCalibrate(std::ostream& out, Format format, const CalibrateOptions& options,
                  const std::atomic<bool>& stop) {
  BorrowedRegisters borrowed;
  std::array<int, 3> before{};
  for (int axis = 0; axis < 3; ++axis) before[axis] = TwosComplement(ReadRegister(kOffsetRegisters[axis]));
  const uint8_t rate = StationRate(borrowed.Saved(kRegBwRate));
  const double counts_per_g = CountsPerG(kStationFormat);

  Axes expected{};
  expected[options.up.axis] = options.up.sign;
  std::array<int, 3> after{};
  const auto [measured, residual] = Borrowing(borrowed, [&] {
    Measure(rate, kStationFormat);
    const Axes average = Average(options.samples, rate, stop);
    for (int axis = 0; axis < 3; ++axis) {
      const double error_g = average[axis] / counts_per_g - expected[axis];
      if (std::abs(error_g) > kMostCalibrationErrorG) {
        char reason[200];
        std::snprintf(reason, sizeof reason,
                      "%c reads %+.2f g where %+.0f g was expected: lay the device still with %s up, or give "
                      "--orientation; nothing written",
                      kAxisNames[axis], average[axis] / counts_per_g, expected[axis],
                      OrientationName(options.up).c_str());
        throw DeviceError(reason);
      }
      // The offset registers add to the output, so the new value corrects
      // what is left with the old one in place.
      const long correction = std::lround(-error_g / kOffsetGPerCount);
      after[axis] = static_cast<int>(std::clamp<long>(before[axis] + correction, INT8_MIN, INT8_MAX));
    }
    if (options.dry_run) return std::pair{average, Axes{}};
    // Until the check has run, the new offsets are borrowed too: a run that
    // does not finish puts the old ones back.
    for (const uint8_t reg : kOffsetRegisters) borrowed.Borrow(reg);
    for (int axis = 0; axis < 3; ++axis) {
      WriteRegister(kOffsetRegisters[axis], static_cast<uint8_t>(after[axis] & 0xFF));
    }
    const Axes check = Average(options.samples, rate, stop);
    for (const uint8_t reg : kOffsetRegisters) borrowed.Keep(reg);
    return std::pair{average, check};
  });

  std::vector<Record> records;
  for (int axis = 0; axis < 3; ++axis) {
    Record record;
    record["axis"] = std::string(1, kAxisNames[axis]);
    record["expected_g"] = expected[axis];
    record["measured_g"] = Rounded(measured[axis] / counts_per_g, 4);
    record["offset_before"] = before[axis];
    record["offset_after"] = after[axis];
    record["written"] = !options.dry_run;
    record["residual_g"] = options.dry_run
                               ? Record(nullptr)
                               : Record(Rounded(residual[axis] / counts_per_g - expected[axis], 4));
    records.push_back(std::move(record));
  }

  if (format == Format::kText) {
    char heading[160];
    std::snprintf(heading, sizeof heading,
                  "flat calibration with %s up, %u samples at %g Hz; offsets in steps of %.1f mg\n"
                  "axis  expected  measured  offset before -> after  residual",
                  OrientationName(options.up).c_str(), options.samples, OutputRateHz(rate),
                  kOffsetGPerCount * kMilliG);
    out << heading << '\n';
  }
  PrintTable(out, format, records, [](const Record& r) {
    const std::string residual =
        r["residual_g"].is_null() ? "(dry run)" : Signed(r["residual_g"].get<double>() * kMilliG, 1) + " mg";
    char line[120];
    const double expected = r["expected_g"].get<double>();
    std::snprintf(line, sizeof line, "%-4s  %6s g  %+8.4f g  %13d -> %-5d  %s",
                  r["axis"].get<std::string>().c_str(), expected == 0 ? "0" : Signed(expected, 0).c_str(),
                  r["measured_g"].get<double>(), r["offset_before"].get<int>(), r["offset_after"].get<int>(),
                  residual.c_str());
    return std::string(line);
  });
}

}  // namespace kestrane::tool
