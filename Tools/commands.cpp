// SPDX-License-Identifier: MIT
#include "commands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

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

// KESTRANE_ROUTE_* as `info` names them for scripts.
std::string RouteName(int32_t state) {
  constexpr std::array<const char*, 5> kNames = {"direct", "no daemon", "refused", "daemon",
                                                 "daemon started"};
  return state >= 0 && static_cast<size_t>(state) < kNames.size() ? kNames[static_cast<size_t>(state)]
                                                                  : "unknown";
}

}  // namespace

void RunInfo(std::ostream& out, Format format, const std::string& backend) {
  Record info;
  G_Sensor_Route route{};
  const int bound = Get_Sensor_Route(&route);
  int32_t state = 0;
  Get_Sensor_Route_State(&state);
  info["driver_bound"] = bound == KESTRANE_OK;
  info["backend"] = backend;
  // Appended, after what scripts already read by position.
  const auto add_route = [&] {
    info["through_daemon"] = route.through_daemon == 1;
    info["access"] = std::string(route.why);
    info["route"] = RouteName(state);
  };
  const std::string access_line = "\naccess:       " + std::string(route.why);
  if (bound != KESTRANE_OK) {
    const auto driver_file = sys::LoadedDriverPath();
    const std::string hints = sys::DriverTroubleHints();
    info["driver_file"] = driver_file ? Record(*driver_file) : Record(nullptr);
    if (!hints.empty()) info["hints"] = hints;
    add_route();
    std::string text = "driver:       not open (backend " + backend + ")" +
                       "\ndriver file:  " + driver_file.value_or("none found") + access_line;
    if (!hints.empty()) text += "\nusual causes: " + hints;
    PrintRecord(out, format, info, text);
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
  const std::string host = HostReason();
  info["i2c_block_read"] = block_read;
  info["host"] = host;
  add_route();
  // The driver by full path, so a user sees which file was bound; a driver
  // that cannot tell its controller is not ours.
  const auto driver_file = sys::LoadedDriverPath();
  const bool third_party = driver_file && !sys::DriverHostReason();
  info["driver_file"] = driver_file ? Record(*driver_file) : Record(nullptr);
  info["driver_third_party"] = third_party;
  const std::string file_line =
      "\ndriver file:  " + (driver_file ? *driver_file + (third_party ? " (third-party)" : "")
                                        : std::string("none in this process (the daemon holds the bus)"));

  PrintRecord(
      out, format, info,
      "driver:       bound (backend " + backend + ")" + access_line + "\ndevice ID:    " + Hex(devid) +
          (devid == kDeviceId ? " (ADXL345, as expected)" : " (not 0xE5: not an ADXL345)") +
          "\nmeasurement:  " + ((power & kPowerCtlMeasure) != 0 ? "on" : "off") +
          "\nrange:        " + DescribeRange(format_reg) + "\noutput rate:  " + DescribeRate(rate) +
          ((rate & kBwRateLowPower) != 0 ? ", low power" : "") +
          "\nI2C block read: " + (block_read ? "yes" : "no") + " (" + host + "): X, Y and Z " +
          (block_read ? "of one sample in each read" : "by three word reads, which may mix two samples") +
          file_line);
}

void RunGet(std::ostream& out, Format format, uint8_t reg) {
  const uint8_t value = ReadRegister(reg);
  Record record;
  record["register"] = reg;
  const auto row = cat::RowForAddress(reg);
  record["name"] = row ? Record(std::string(cat::Rows()[*row].name)) : Record(nullptr);
  record["value"] = value;
  PrintRecord(out, format, record, Hex(value));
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

namespace {

// One register of the dump: a value withheld on purpose has its reason in
// place of the decoding; one that failed has neither.
struct DumpRow {
  uint8_t reg;
  const cat::Row* entry;
  std::optional<uint8_t> value;
  std::optional<std::string> decoded;
};

Record DumpRecord(const DumpRow& row) {
  Record record;
  record["register"] = row.reg;
  record["name"] = std::string(row.entry->name);
  record["type"] = std::string(row.entry->type);
  record["value"] = row.value ? Record(*row.value) : Record(nullptr);
  record["decoded"] = row.decoded ? Record(*row.decoded) : Record(nullptr);
  record["description"] = std::string(row.entry->description);
  return record;
}

std::string DumpLine(const DumpRow& row) {
  char line[200];
  const std::string value = row.value ? Hex(*row.value) : row.decoded ? "--" : "?";
  std::snprintf(line, sizeof line, "%3d  %-15s %-3s  %-4s  %-58s %s", row.reg,
                std::string(row.entry->name).c_str(), std::string(row.entry->type).c_str(), value.c_str(),
                std::string(row.entry->description).c_str(), row.decoded ? row.decoded->c_str() : "");
  std::string text = line;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

bool RunDump(std::ostream& out, std::ostream& err, Format format, bool all) {
  std::vector<DumpRow> rows;
  bool all_read = true;
  for (int row = 0; row < cat::kListRows; ++row) {
    if (row == cat::kReservedRow) continue;
    const uint8_t reg = cat::ListRowToAddress(row);
    DumpRow dumped{reg, &cat::Rows()[row], std::nullopt, std::nullopt};
    if (!all && ReadChangesState(reg)) {
      dumped.decoded = "not read: reading it clears events or takes a FIFO entry (--all reads it)";
      rows.push_back(std::move(dumped));
      continue;
    }
    try {
      const uint8_t value = ReadRegister(reg);
      dumped.value = value;
      dumped.decoded = DecodeRegister(reg, value);
    } catch (const DeviceError& error) {
      // A controller that is busy or timed out, or a driver that is not open,
      // will not answer the next register either: waiting on all of them
      // would only multiply the wait. One device error may be one register.
      if (error.result != KESTRANE_BUS_ERROR)
        throw DeviceError(std::string("dump stopped: ") + error.what(), error.result);
      err << kProgram << ": " << error.what() << '\n';
      all_read = false;
    }
    rows.push_back(std::move(dumped));
  }
  PrintRows<DumpRow>(out, format, rows, DumpRecord, DumpLine);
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

  // One sample, its values in the unit asked for and rounded to its decimals
  // (raw counts as they are), the angles to hundredths of a degree.
  struct WatchRow {
    double time_s;
    std::array<double, 3> values;
    std::optional<analysis::Tilt> tilt;
  };
  const auto record_of = [&](const WatchRow& row) {
    Record record;
    record["time_s"] = row.time_s;
    for (int axis = 0; axis < 3; ++axis) {
      if (options.units == Units::kRaw) {
        record[keys[axis]] = static_cast<int>(row.values[axis]);
      } else {
        record[keys[axis]] = row.values[axis];
      }
    }
    if (row.tilt) {
      record["roll_deg"] = row.tilt->roll_deg;
      record["pitch_deg"] = row.tilt->pitch_deg;
    }
    return record;
  };
  const auto text_of = [&](const WatchRow& row) {
    std::string line = Printed("%9.3f", row.time_s);
    for (const double value : row.values) line += Printed(" %9.*f", unit.decimals, value);
    if (row.tilt) line += Printed(" %8.2f %8.2f", row.tilt->roll_deg, row.tilt->pitch_deg);
    return line;
  };
  RowPrinter<WatchRow> printer(out, format, record_of, text_of, kStandardOutput, TextTable::kHeaded);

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

    WatchRow row{Round(t, kMillisecondsPerSecond), {}, std::nullopt};
    for (int axis = 0; axis < 3; ++axis) {
      row.values[axis] = options.units == Units::kRaw
                             ? axes[axis]
                             : Round(axes[axis] * scale, std::pow(10.0, unit.decimals));
    }
    if (options.tilt) {
      // The angles do not depend on the scale: counts will do.
      const analysis::Tilt tilt = analysis::TiltOf(axes[0], axes[1], axes[2]);
      row.tilt = analysis::Tilt{Round(tilt.roll_deg, 100), Round(tilt.pitch_deg, 100)};
    }
    printer.Print(row);
  }
}

}  // namespace kestrane::tool
