// SPDX-License-Identifier: MIT
// kestrane-gsensor-modbus: the sensor's vibration figures and event counts as
// read-only Modbus TCP input registers for PLCs and SCADA, served by an
// ordinary client of kestrane-gsensord.
#include <iostream>

#include "fleet_program.h"
#include "modbus_map.h"
#include "modbus_server.h"

namespace fleet = kestrane::fleet;

int main(int argc, char** argv) {
  CLI::App app{
      "Serves the G-sensor's vibration figures and event counts as read-only Modbus TCP input registers, "
      "as a client of kestrane-gsensord.",
      "kestrane-gsensor-modbus"};
  fleet::FleetOptions options{.program = "kestrane-gsensor-modbus"};
  fleet::ModbusSettings modbus;
  fleet::AddDaemonOption(app, &options.daemon_path);
  auto* address = app.add_option("--modbus", modbus.address,
                                 "Serve Modbus TCP at PORT (loopback), HOST:PORT or [IPv6]:PORT");
  // Parsed as an int, so that the range check sees the number as typed; it is narrowed to the
  // settings' uint8_t only once it is known to lie in 0 to 255.
  int unit = modbus.unit;
  app.add_option("--modbus-unit", unit,
                 "The unit id it answers to besides 0xFF (the server itself); others get exception 0x0B")
      ->check(CLI::Range(0, 255))
      ->default_val(unit);
  app.add_option("--modbus-masters", modbus.masters, "The most masters connected at once")
      ->check(CLI::Range(1U, fleet::ModbusServer::kMostMasters))
      ->default_val(modbus.masters);
  bool print_map = false;
  app.add_flag("--print-map", print_map, "Print the register map as a Markdown table, and end")
      ->excludes(address);
  fleet::AddCaptureOptions(app, &options.capture);
  if (const auto exit_code = fleet::Parse(app, argc, argv)) return *exit_code;
  if (print_map) {
    std::cout << fleet::modbus_map::Markdown();
    return 0;
  }
  // Checked by hand and not marked as required in CLI11, because --print-map has to run without an
  // address.
  if (modbus.address.empty()) {
    std::cerr << "--modbus is required (or --print-map)\nRun with --help for more information.\n";
    return fleet::kUsageError;
  }
  modbus.unit = static_cast<uint8_t>(unit);
  std::string why;
  // This finds a malformed address before anything starts, and ends as a usage error. Whether the
  // port is free shows only when the server binds it.
  if (!fleet::ModbusServer::Check(modbus.address, &why)) {
    std::cerr << options.program << ": " << why << '\n';
    return fleet::kUsageError;
  }
  // Copied in only now, with the unit set: a later change to `modbus` would not reach the options.
  options.modbus = modbus;
  // The lambda holds `options` and `modbus` by reference, which outlive the call. The address
  // printed is the one bound, so with PORT 0 it names the port the system chose.
  return fleet::RunFleet(options, [&](const fleet::FleetClient& client) {
    std::cerr << options.program << ": Modbus TCP at " << client.Modbus()->Address() << ", unit "
              << static_cast<int>(modbus.unit) << std::endl;
  });
}
