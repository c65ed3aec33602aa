// SPDX-License-Identifier: MIT
#include "commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "catalogue.h"
#include "decode.h"
#include "device.h"
#include "failure.h"
#include "program.h"
#include "signal_math.h"
#include "system.h"
#include "units.h"

namespace kestrane::tool {

using namespace kestrane::adxl345;
namespace cat = kestrane::catalogue;

namespace {

// Dividing by a power of ten gives the double nearest the decimal, so
// 0.0078 prints as 0.0078 and not 0.0078000000000000005.
double Round(double value, double per_unit) { return std::round(value * per_unit) / per_unit; }

constexpr double kMillisecondsPerSecond = 1e3;

// Why the library reads X, Y and Z as it does: the setting, or the driver's word.
std::string HostReason() {
  if (std::string unknown = UnknownHostSetting(); !unknown.empty()) return unknown;
  if (const std::string setting = HostSetting(); !setting.empty()) return "KESTRANE_SMBUS_HOST=" + setting;
  if (const auto driver = sys::DriverHostReason()) return *driver;
  return "the port driver cannot tell; KESTRANE_SMBUS_HOST=ich enables it on ICH5 and later";
}

}  // namespace

void RunInfo(std::ostream& out, Format format, const std::string& backend) {
  Record info;
  const int bound = Library_Initial();
  info["driver_bound"] = bound == KESTRANE_OK;
  info["backend"] = backend;
  if (bound != KESTRANE_OK) {
    const auto driver_file = sys::LoadedDriverPath();
    const std::string hints = sys::DriverTroubleHints();
    info["driver_file"] = driver_file ? Record(*driver_file) : Record(nullptr);
    if (!hints.empty()) info["hints"] = hints;
    PrintRecord(out, format, info, [&](const Record& r) {
      std::string text = "driver:       not open (backend " + r["backend"].get<std::string>() + ")" +
                         "\ndriver file:  " + driver_file.value_or("none found");
      if (!hints.empty()) text += "\nusual causes: " + hints;
      return text;
    });
    CheckBound(bound);
  }
  const uint8_t devid = ReadRegister(kRegDevId);
  const uint8_t power = ReadRegister(kRegPowerCtl);
  const uint8_t format_reg = ReadRegister(kRegDataFormat);
  const uint8_t rate = ReadRegister(kRegBwRate);
  info["devid"] = devid;
  info["devid_expected"] = devid == kDeviceId;
  info["measurement"] = (power & kPowerCtlMeasure) != 0;
  info["range_g"] = RangeG(format_reg);
  info["full_resolution"] = (format_reg & kDataFormatFullRes) != 0;
  info["output_rate_hz"] = OutputRateHz(rate);
  info["low_power"] = (rate & kBwRateLowPower) != 0;
  uint32_t features = 0;
  CheckBound(Get_Host_Features(&features));
  const bool block_read = (features & KESTRANE_HOST_I2C_BLOCK_READ) != 0;
  info["i2c_block_read"] = block_read;
  info["host"] = HostReason();

  PrintRecord(out, format, info, [&](const Record& r) {
    return "driver:       bound (backend " + r["backend"].get<std::string>() + ")\n" +
           "device ID:    " + Hex(devid) +
           (r["devid_expected"].get<bool>() ? " (ADXL345, as expected)" : " (not 0xE5: not an ADXL345)") +
           "\nmeasurement:  " + (r["measurement"].get<bool>() ? "on" : "off") +
           "\nrange:        " + DescribeRange(format_reg) + "\noutput rate:  " + DescribeRate(rate) +
           (r["low_power"].get<bool>() ? ", low power" : "") +
           "\nI2C block read: " + (block_read ? "yes" : "no") + " (" + r["host"].get<std::string>() +
           "): X, Y and Z " +
           (block_read ? "of one sample in each read" : "by three word reads, which may mix two samples");
  });
}

void RunGet(std::ostream& out, Format format, uint8_t reg) {
  const uint8_t value = ReadRegister(reg);
  Record record;
  record["register"] = reg;
  const auto row = cat::RowForAddress(reg);
  record["name"] = row ? Record(std::string(cat::Rows()[*row].name)) : Record(nullptr);
  record["value"] = value;
  PrintRecord(out, format, record, [&](const Record&) { return Hex(value); });
}

void RunSet(uint8_t reg, uint8_t value, const SetOptions& options) {
  uint8_t to_write = value;
  if (options.mask) {
    const uint8_t old = ReadRegister(reg);
    to_write = static_cast<uint8_t>((value & *options.mask) | (old & ~*options.mask));
  }
  WriteRegister(reg, to_write);
  if (options.verify) {
    const uint8_t back = ReadRegister(reg);
    if (back != to_write) {
      throw DeviceError(RegisterLabel(reg) + ": read back " + Hex(back) + " after writing " + Hex(to_write));
    }
  }
}

bool RunDump(std::ostream& out, std::ostream& err, Format format, bool all) {
  std::vector<Record> records;
  bool all_read = true;
  for (int row = 0; row < cat::kListRows; ++row) {
    if (row == cat::kReservedRow) continue;
    const uint8_t reg = cat::ListRowToAddress(row);
    const auto& entry = cat::Rows()[row];
    Record record;
    record["register"] = reg;
    record["name"] = std::string(entry.name);
    record["type"] = std::string(entry.type);
    if (!all && ReadChangesState(reg)) {
      record["value"] = nullptr;
      record["decoded"] = "not read: reading it clears events or takes a FIFO entry (--all reads it)";
      record["description"] = std::string(entry.description);
      records.push_back(std::move(record));
      continue;
    }
    try {
      const uint8_t value = ReadRegister(reg);
      record["value"] = value;
      record["decoded"] = DecodeRegister(reg, value);
    } catch (const DeviceError& error) {
      // A controller that is busy or timed out, or a driver that is not open,
      // will not answer the next register either: waiting on all of them
      // would only multiply the wait. One device error may be one register.
      if (error.result != KESTRANE_BUS_ERROR)
        throw DeviceError(std::string("dump stopped: ") + error.what(), error.result);
      err << kProgram << ": " << error.what() << '\n';
      all_read = false;
      record["value"] = nullptr;
      record["decoded"] = nullptr;
    }
    record["description"] = std::string(entry.description);
    records.push_back(std::move(record));
  }
  PrintTable(out, format, records, [](const Record& r) {
    char line[200];
    // A value withheld on purpose has its reason in place of the decoding.
    const bool not_read = r["value"].is_null() && !r["decoded"].is_null();
    const std::string value = not_read ? "--" : r["value"].is_null() ? "?" : Hex(r["value"].get<uint8_t>());
    std::snprintf(line, sizeof line, "%3d  %-15s %-3s  %-4s  %-58s %s", r["register"].get<int>(),
                  r["name"].get<std::string>().c_str(), r["type"].get<std::string>().c_str(), value.c_str(),
                  r["description"].get<std::string>().c_str(),
                  r["decoded"].is_null() ? "" : r["decoded"].get<std::string>().c_str());
    std::string text = line;
    return text.substr(0, text.find_last_not_of(' ') + 1);
  });
  return all_read;
}

void RunWatch(std::ostream& out, std::ostream& err, Format format, const WatchOptions& options,
              const std::atomic<bool>& stop) {
  double counts_per_g = 0;
  try {
    // Without measurement the data registers never change: turn it on, and say so.
    const uint8_t power = ReadRegister(kRegPowerCtl);
    if ((power & kPowerCtlMeasure) == 0) {
      WriteRegister(kRegPowerCtl, power | kPowerCtlMeasure);
      err << kProgram << ": measurement was off; turned it on (POWER_CTL " << Hex(power | kPowerCtlMeasure)
          << ")\n";
    }
    counts_per_g = AxisCountsPerG(ReadRegister(kRegDataFormat));
  } catch (const DeviceError&) {
    if (stop) return;  // Ctrl-C during a slow transaction: it has ended; so does watch
    throw;
  }

  const UnitScale& unit = ScaleOf(options.units);
  const double scale = unit.per_g / counts_per_g;
  const std::string keys[3] = {std::string("x") + unit.suffix, std::string("y") + unit.suffix,
                               std::string("z") + unit.suffix};

  StreamPrinter printer(out, format, [&](const Record& r) {
    std::string line = Printed("%9.3f", r["time_s"].get<double>());
    for (const auto& key : keys) line += Printed(" %9.*f", unit.decimals, r[key].get<double>());
    if (options.tilt)
      line += Printed(" %8.2f %8.2f", r["roll_deg"].get<double>(), r["pitch_deg"].get<double>());
    return line;
  });

  const double start = sys::NowSeconds();
  const double interval_s = options.interval_ms / 1000.0;
  uint64_t tick = 0;  // the schedule's tick of the next sample
  for (uint64_t n = 0; (options.count == 0 || n < options.count) && !stop; ++n, ++tick) {
    if (n > 0 && options.interval_ms > 0) {
      // Ticks missed while the process was stopped or a call was slow are
      // skipped, not made up in a burst: the schedule stays as it was.
      const double elapsed = sys::NowSeconds() - start;
      tick = std::max(tick, static_cast<uint64_t>(std::ceil(elapsed / interval_s)));
      sys::SleepUntil(start + static_cast<double>(tick) * interval_s, stop);
      if (stop) break;
    }
    const double t = sys::NowSeconds() - start;
    int16_t axes[3] = {0, 0, 0};
    const int result = G_Sensor_XYZ_Axes(&axes[0], &axes[1], &axes[2]);
    // Ctrl-C during a slow transaction: that transaction has run to its end;
    // stop cleanly rather than report its failure.
    if (stop) break;
    CheckAxes(result);

    Record record;
    record["time_s"] = Round(t, kMillisecondsPerSecond);
    for (int axis = 0; axis < 3; ++axis) {
      if (options.units == Units::kRaw) {
        record[keys[axis]] = axes[axis];
      } else {
        record[keys[axis]] = Round(axes[axis] * scale, std::pow(10.0, unit.decimals));
      }
    }
    if (options.tilt) {
      // The angles do not depend on the scale: counts will do.
      const analysis::Tilt tilt = analysis::TiltOf(axes[0], axes[1], axes[2]);
      record["roll_deg"] = Round(tilt.roll_deg, 100);
      record["pitch_deg"] = Round(tilt.pitch_deg, 100);
    }
    printer.Print(record);
  }
}

}  // namespace kestrane::tool
