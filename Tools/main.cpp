// SPDX-License-Identifier: MIT
// kestrane-gsensor: the accelerometer from a shell or a script.
#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>

#include "arguments.h"
#include "capture.h"
#include "claim.h"
#include "commands.h"
#include "failure.h"
#include "output.h"
#include "simulator.h"
#include "station.h"
#include "system.h"

using namespace kestrane::tool;

namespace {

constexpr const char* kProgram = "kestrane-gsensor";
constexpr const char* kVersion = "kestrane-gsensor " KESTRANE_VERSION;

const std::map<std::string, Format> kFormats = {
    {"text", Format::kText}, {"csv", Format::kCsv}, {"json", Format::kJson}};
const std::map<std::string, Units> kUnits = {
    {"raw", Units::kRaw}, {"g", Units::kG}, {"m/s2", Units::kMetresPerSecond2}};

constexpr uint64_t kMaxIntervalMs = 3'600'000;
constexpr uint64_t kMaxSamples = 100'000;

unsigned ParseSamples(const std::string& text) {
  const uint64_t samples = ParseCount(text, "--samples", kMaxSamples);
  if (samples == 0) throw UsageError("--samples 0: at least one sample is needed");
  return static_cast<unsigned>(samples);
}
// The first word that is not an option or an option's value must be a
// command, and so on down for commands that have commands of their own.
// Checked before parsing, because the parser would only say that a command
// is required and not name the word it did not know.
void CheckCommandWord(const CLI::App& app, int argc, char** argv, int first = 1) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("-")) {
      const CLI::Option* option = app.get_option_no_throw(arg);
      if (option != nullptr && option->get_items_expected_min() > 0) ++i;  // its value
      continue;
    }
    std::string commands;
    for (const CLI::App* command : app.get_subcommands(nullptr)) {
      if (command->get_name() == arg) {
        if (!command->get_subcommands(nullptr).empty()) CheckCommandWord(*command, argc, argv, i + 1);
        return;
      }
      commands += (commands.empty() ? "" : ", ") + command->get_name();
    }
    const std::string parent = app.get_parent() != nullptr ? app.get_name() + " " : "";
    std::string message = "unknown " + parent;
    message += "command " + Quoted(arg) + "; use " + commands;
    throw UsageError(message);
  }
}

int UsageFailure(const std::string& message) {
  std::cerr << kProgram << ": " << Escaped(message, 300) << "\nRun '" << kProgram << " --help' for usage.\n";
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Read and set the ADXL345-type accelerometer on the SMBus.", kProgram};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  app.fallthrough();

  std::string format_name = "text";
  std::string driver;
  app.add_option("--format", format_name, "Output: text, csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  app.add_option("--driver", driver, "Port driver backend for this run: sim, ioport, i2c-dev:/dev/i2c-N");

  auto* info = app.add_subcommand("info", "Driver, device ID, measurement, range and output rate");

  std::string get_reg;
  auto* get = app.add_subcommand("get", "Read one register");
  get->add_option("REG", get_reg, "Register: decimal, 0x hex or name")->required();

  std::string set_reg, set_value, set_mask;
  bool verify = false;
  auto* set = app.add_subcommand("set", "Write one register");
  set->add_option("REG", set_reg, "Register: decimal, 0x hex or name")->required();
  set->add_option("VALUE", set_value, "Value: 0x hex or decimal, 0 to 255")->required();
  auto* mask = set->add_option("--mask", set_mask, "Change only these bits (read, modify, write)");
  set->add_flag("--verify", verify, "Read back and fail when it differs");

  bool dump_all = false;
  auto* dump = app.add_subcommand("dump", "Every register with its value and meaning");
  dump->add_flag("--all", dump_all, "Read INT_SOURCE and the data registers too, which changes the sensor");

  WatchOptions watch_options;
  std::string units_name = "raw";
  auto* watch = app.add_subcommand("watch", "X, Y and Z, one line per sample");
  std::string interval_text, count_text;
  auto* interval =
      watch->add_option("--interval", interval_text,
                        "Milliseconds between samples (default 300); 0: as fast as the bus allows");
  auto* count = watch->add_option("--count", count_text, "Samples to take; 0 or absent: until Ctrl-C");
  watch->add_option("--units", units_name, "raw, g or m/s2")->check(CLI::IsMember({"raw", "g", "m/s2"}));

  std::string selftest_samples, supply;
  auto* selftest =
      app.add_subcommand("selftest", "The datasheet's self-test: each axis's output change in its limits");
  auto* selftest_samples_option = selftest->add_option(
      "--samples", selftest_samples, "Samples averaged with self-test off, then on (default 100)");
  auto* supply_option =
      selftest->add_option("--supply", supply, "The sensor's supply voltage, 2.0 to 3.6 (default 2.5)");

  std::string calibrate_samples, orientation;
  bool dry_run = false;
  auto* calibrate =
      app.add_subcommand("calibrate", "Flat offset calibration: compute and write OFSX, OFSY, OFSZ");
  auto* calibrate_samples_option =
      calibrate->add_option("--samples", calibrate_samples, "Samples averaged (default 100)");
  auto* orientation_option = calibrate->add_option(
      "--orientation", orientation, "The axis pointing up: +z (default), -z, +x, -x, +y or -y");
  calibrate->add_flag("--dry-run", dry_run, "Report the offsets; write nothing");

  std::string capture_rate, capture_seconds, capture_count, capture_range = "2", capture_units = "counts",
                                                            capture_output;
  bool full_res = false, allow_loss = false;
  auto* capture = app.add_subcommand("capture", "Every sample at a chosen rate, through the sensor's FIFO");
  capture
      ->add_option("--rate", capture_rate, "Output rate in Hz, one of the sensor's (up to 800 without loss)")
      ->required();
  auto* seconds_option = capture->add_option("--seconds", capture_seconds, "Capture this long");
  auto* count_option =
      capture->add_option("--count", capture_count, "Capture this many samples")->excludes(seconds_option);
  capture->add_option("--range", capture_range, "Range in g: 2 (default), 4, 8 or 16");
  capture->add_flag("--full-res", full_res, "Full resolution: 4 mg per count in every range");
  capture->add_option("--units", capture_units, "counts (default), g or m/s2")
      ->check(CLI::IsMember({"counts", "g", "m/s2"}));
  capture->add_option("--output", capture_output,
                      "Write the samples to this file instead of standard output");
  capture->add_flag("--allow-loss", allow_loss, "Allow a rate the bus cannot empty without loss");

  auto* sim = app.add_subcommand("sim", "The simulated sensor");
  sim->require_subcommand(1);
  auto* sim_reset = sim->add_subcommand(
      "reset", "Power-cycle the shared simulated sensor: every register to its reset value");

  try {
    CheckCommandWord(app, argc, argv);
    app.parse(argc, argv);
  } catch (const UsageError& e) {
    return UsageFailure(e.what());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageFailure(e.what());
  }

  const Format format = kFormats.at(format_name);
  int exit_code = kExitOk;
  try {
    if (!driver.empty()) sys::ChooseBackend(driver);
    const char* backend = std::getenv("KESTRANE_PORT_DRIVER");
    if (info->parsed()) {
      RunInfo(std::cout, format, backend && *backend ? backend : "sim");
    } else if (get->parsed()) {
      RunGet(std::cout, format, ParseRegister(get_reg));
    } else if (set->parsed()) {
      SetOptions options;
      const uint8_t reg = ParseRegister(set_reg);
      const uint8_t value = ParseByte(set_value, "value");
      if (mask->count() > 0) options.mask = ParseByte(set_mask, "mask");
      options.verify = verify;
      RunSet(reg, value, options);
    } else if (dump->parsed()) {
      if (!RunDump(std::cout, std::cerr, format, dump_all)) exit_code = kExitDevice;
    } else if (watch->parsed()) {
      watch_options.units = kUnits.at(units_name);
      if (interval->count() > 0) {
        watch_options.interval_ms =
            static_cast<unsigned>(ParseCount(interval_text, "--interval", kMaxIntervalMs));
      }
      if (count->count() > 0) {
        watch_options.count = ParseCount(count_text, "--count", std::numeric_limits<uint64_t>::max());
      }
      std::atomic<bool> stop{false};
      sys::CatchInterrupt(&stop);
      RunWatch(std::cout, std::cerr, format, watch_options, stop);
    } else if (selftest->parsed()) {
      SelfTestOptions options;
      if (selftest_samples_option->count() > 0) options.samples = ParseSamples(selftest_samples);
      if (supply_option->count() > 0) options.supply_v = ParseSupply(supply);
      const SensorClaim claim("selftest");
      std::atomic<bool> stop{false};
      sys::CatchInterrupt(&stop);
      if (!RunSelfTest(std::cout, format, options, stop)) {
        CheckWritten(std::cout);
        std::cerr << kProgram << ": self-test failed: an axis moved outside its limits\n";
        return kExitDevice;
      }
    } else if (calibrate->parsed()) {
      CalibrateOptions options;
      if (calibrate_samples_option->count() > 0) options.samples = ParseSamples(calibrate_samples);
      if (orientation_option->count() > 0) options.up = ParseOrientation(orientation);
      options.dry_run = dry_run;
      const SensorClaim claim("calibrate");
      std::atomic<bool> stop{false};
      sys::CatchInterrupt(&stop);
      RunCalibrate(std::cout, format, options, stop);
    } else if (capture->parsed()) {
      CaptureOptions options;
      options.rate_code = ParseCaptureRate(capture_rate, allow_loss);
      if (seconds_option->count() > 0) options.seconds = ParseSeconds(capture_seconds);
      if (count_option->count() > 0) {
        options.count = ParseCount(capture_count, "--count", std::numeric_limits<uint64_t>::max());
      }
      options.range_g = ParseRange(capture_range);
      options.full_resolution = full_res;
      options.units = capture_units == "counts" ? Units::kRaw : kUnits.at(capture_units);
      std::ofstream file;
      if (!capture_output.empty()) {
        file.open(capture_output, std::ios::out | std::ios::trunc);
        if (!file) throw DeviceError("cannot write " + Quoted(capture_output));
      }
      std::ostream& out = capture_output.empty() ? std::cout : file;
      const SensorClaim claim("capture");
      std::atomic<bool> stop{false};
      sys::CatchInterrupt(&stop);
      const bool whole = RunCapture(out, std::cerr, format, options, stop);
      CheckWritten(out);
      if (!whole) return kExitDevice;
    } else if (sim_reset->parsed()) {
      ResetSimulatedSensor();
    }
    CheckWritten(std::cout);
  } catch (const UsageError& e) {
    return UsageFailure(e.what());
  } catch (const DeviceError& e) {
    std::cerr << kProgram << ": " << Escaped(e.what(), 300) << '\n';
    return kExitDevice;
  }
  return exit_code;
}
