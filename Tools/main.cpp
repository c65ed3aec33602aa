// kestrane-gsensor: the accelerometer from a shell or a script.
#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>

#include "arguments.h"
#include "commands.h"
#include "failure.h"
#include "system.h"

using namespace kestrane::tool;

namespace {

constexpr const char* kProgram = "kestrane-gsensor";
constexpr const char* kVersion = "kestrane-gsensor 1.0.0.1";

const std::map<std::string, Format> kFormats = {
    {"text", Format::kText}, {"csv", Format::kCsv}, {"json", Format::kJson}};
const std::map<std::string, Units> kUnits = {
    {"raw", Units::kRaw}, {"g", Units::kG}, {"m/s2", Units::kMetresPerSecond2}};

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
  set->add_option("--mask", set_mask, "Change only these bits (read, modify, write)");
  set->add_flag("--verify", verify, "Read back and fail when it differs");

  auto* dump = app.add_subcommand("dump", "Every register with its value and meaning");

  WatchOptions watch_options;
  std::string units_name = "raw";
  auto* watch = app.add_subcommand("watch", "X, Y and Z, one line per sample");
  watch->add_option("--interval", watch_options.interval_ms, "Milliseconds between samples; 0: as fast as the bus allows")
      ->check(CLI::Range(0u, 3'600'000u));
  watch->add_option("--count", watch_options.count, "Samples to take; 0 or absent: until Ctrl-C");
  watch->add_option("--units", units_name, "raw, g or m/s2")->check(CLI::IsMember({"raw", "g", "m/s2"}));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << kProgram << ": " << e.what() << "\nRun '" << kProgram << " --help' for usage.\n";
    return kExitUsage;
  }

  const Format format = kFormats.at(format_name);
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
      if (!set_mask.empty()) options.mask = ParseByte(set_mask, "mask");
      options.verify = verify;
      RunSet(reg, value, options);
    } else if (dump->parsed()) {
      if (!RunDump(std::cout, std::cerr, format)) return kExitDevice;
    } else if (watch->parsed()) {
      watch_options.units = kUnits.at(units_name);
      std::atomic<bool> stop{false};
      sys::CatchInterrupt(&stop);
      RunWatch(std::cout, std::cerr, format, watch_options, stop);
    }
  } catch (const UsageError& e) {
    std::cerr << kProgram << ": " << e.what() << "\nRun '" << kProgram << " --help' for usage.\n";
    return kExitUsage;
  } catch (const DeviceError& e) {
    std::cerr << kProgram << ": " << e.what() << '\n';
    return kExitDevice;
  }
  return kExitOk;
}
