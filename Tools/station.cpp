// SPDX-License-Identifier: MIT
#include "station.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "adxl345.h"
#include "arguments.h"
#include "borrowed.h"
#include "device.h"
#include "failure.h"
#include "station_math.h"
#include "system.h"

namespace kestrane::tool {

using namespace kestrane::adxl345;

namespace {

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

// Registers the jobs change for their measurement, put back afterwards in
// this order, measurement last.
BorrowedRegisters StationLoan() { return {kRegDataFormat, kRegBwRate, kRegFifoCtl, kRegPowerCtl}; }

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

std::string Signed(double value, int decimals) { return Printed("%+.*f", decimals, value); }

Record SelfTestRecord(const SelfTestRow& row) {
  Record record;
  record["axis"] = std::string(1, row.axis);
  record["off"] = Rounded(row.off, 1);
  record["on"] = Rounded(row.on, 1);
  record["change"] = Rounded(row.change, 1);
  record["min"] = Rounded(row.min, 1);
  record["max"] = Rounded(row.max, 1);
  record["pass"] = row.pass;
  return record;
}

std::string SelfTestLine(const SelfTestRow& row) {
  return Printed("%-4c %8.1f %8.1f %8.1f   %.0f to %.0f: %s", row.axis, row.off, row.on, row.change, row.min,
                 row.max, row.pass ? "pass" : "FAIL");
}

Record CalibrationRecord(const CalibrationRow& row) {
  Record record;
  record["axis"] = std::string(1, row.axis);
  record["expected_g"] = row.expected_g;
  record["measured_g"] = Rounded(row.measured_g, 4);
  record["offset_before"] = row.offset_before;
  record["offset_after"] = row.offset_after;
  record["written"] = row.residual_g.has_value();
  record["residual_g"] = row.residual_g ? Record(Rounded(*row.residual_g, 4)) : Record(nullptr);
  return record;
}

std::string CalibrationLine(const CalibrationRow& row) {
  const std::string residual =
      row.residual_g ? Signed(Rounded(*row.residual_g, 4) * kMilliG, 1) + " mg" : "(dry run)";
  return Printed("%-4c  %6s g  %+8.4f g  %13d -> %-5d  %s", row.axis,
                 row.expected_g == 0 ? "0" : Signed(row.expected_g, 0).c_str(), Rounded(row.measured_g, 4),
                 row.offset_before, row.offset_after, residual.c_str());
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

std::string SupplyText(double volts) { return Printed("%.1f", volts); }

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
  BorrowedRegisters borrowed = StationLoan();
  const uint8_t rate = StationRate(borrowed.Saved(kRegBwRate));
  const auto [off, on] = Borrowing(borrowed, [&] {
    Measure(rate, kStationFormat);
    const Axes without = Average(options.samples, rate, stop);
    Measure(rate, kStationFormat | kDataFormatSelfTest);
    return std::pair{without, Average(options.samples, rate, stop)};
  });

  const auto rows = JudgeSelfTest(off, on, options.supply_v, CountsPerG(kStationFormat));
  if (format == Format::kText) {
    out << Printed(
        "self-test at %g Hz, full resolution, %u samples each, supply %.2f V (counts, %.1f mg each)\n"
        "axis      off       on   change   limits\n",
        OutputRateHz(rate), options.samples, options.supply_v, kMilliG / CountsPerG(kStationFormat));
  }
  PrintRows<SelfTestRow>(out, format, rows, SelfTestRecord, SelfTestLine);
  return std::all_of(rows.begin(), rows.end(), [](const SelfTestRow& row) { return row.pass; });
}

void RunCalibrate(std::ostream& out, Format format, const CalibrateOptions& options,
                  const std::atomic<bool>& stop) {
  BorrowedRegisters borrowed = StationLoan();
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
        throw DeviceError(
            Printed("%c reads %+.2f g where %+.0f g was expected: lay the device still with %s up, "
                    "or give --orientation; nothing written",
                    kAxisNames[axis], average[axis] / counts_per_g, expected[axis],
                    OrientationName(options.up).c_str()));
      }
      after[axis] = CorrectedOffset(before[axis], error_g);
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

  std::array<CalibrationRow, 3> rows{};
  for (int axis = 0; axis < 3; ++axis) {
    const int expected_g = static_cast<int>(expected[axis]);
    rows[axis] = {
        kAxisNames[axis],
        expected_g,
        measured[axis] / counts_per_g,
        before[axis],
        after[axis],
        options.dry_run ? std::nullopt : std::optional<double>(residual[axis] / counts_per_g - expected_g)};
  }
  if (format == Format::kText) {
    out << Printed(
        "flat calibration with %s up, %u samples at %g Hz; offsets in steps of %.1f mg\n"
        "axis  expected  measured  offset before -> after  residual\n",
        OrientationName(options.up).c_str(), options.samples, OutputRateHz(rate), kOffsetGPerCount * kMilliG);
  }
  PrintRows<CalibrationRow>(out, format, rows, CalibrationRecord, CalibrationLine);
}

}  // namespace kestrane::tool
