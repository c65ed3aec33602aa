// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cstdlib>
#include <iostream>

#include "Kestrane_Gsensor.h"
#include "arguments.h"
#include "backend.h"
#include "device.h"
#include "failure.h"
#include "program.h"
#include "selected_sensor.h"
#include "system.h"

namespace kestrane::tool::cli {

namespace {

const Choices<Format> kFormats = {{"text", Format::kText}, {"csv", Format::kCsv}, {"json", Format::kJson}};

int UsageFailure(const std::string& message) {
  std::cerr << kProgram << ": " << Escaped(message, 300) << "\nRun '" << kProgram << " --help' for usage.\n";
  return kExitUsage;
}

// A word where a command was due that is no command: the parser only says
// that a command is required, so name the word and the commands there are.
// The word is the first plain one the parser left over; the place is the
// last command it did recognise.
std::optional<std::string> UnknownCommand(const CLI::App& app) {
  const CLI::App* place = &app;
  while (!place->get_subcommands().empty()) place = place->get_subcommands().front();
  for (const std::string& word : app.remaining()) {
    if (word.starts_with("-")) continue;
    std::string commands;
    for (const CLI::App* command : place->get_subcommands(nullptr)) {
      commands += (commands.empty() ? "" : ", ") + command->get_name();
    }
    const std::string parent = place == &app ? "" : place->get_name() + " ";
    std::string message = "unknown " + parent;
    message += "command " + Quoted(word) + "; use " + commands;
    return message;
  }
  return std::nullopt;
}

}  // namespace

CommandLine::CommandLine() : app_("Read and set the ADXL345-type accelerometer on the SMBus.", kProgram) {
  app_.set_version_flag("--version", std::string(kProgram) + " " + KESTRANE_VERSION);
  app_.require_subcommand(1);
  app_.fallthrough();
  Options globals(app_, hints_);
  globals.Choice("--format", globals_.format, kFormats, "Output (default text)");
  globals.Text("--driver", driver_,
               "Port driver backend for this run: " + Options::Listed(driver::BackendUsages()),
               {ValueKind::kBackend, {}});
  for (const Command& command : Commands()) {
    Options options = globals.Command(command.name, command.help);
    actions_.emplace_back(&options.App(), command.declare(options));
  }
}

int CommandLine::Run(int argc, char** argv) {
  try {
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app_.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app_.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app_.exit(e);
  } catch (const CLI::RequiredError& e) {
    return UsageFailure(UnknownCommand(app_).value_or(e.what()));
  } catch (const CLI::ParseError& e) {
    return UsageFailure(e.what());
  }
  try {
    const int exit_code = RunParsed();
    if (exit_code == kExitOk) CheckWritten(std::cout);
    return exit_code;
  } catch (const UsageError& e) {
    return UsageFailure(e.what());
  } catch (const OutputClosed&) {
    return sys::EndForClosedOutput();
  } catch (const DeviceError& e) {
    // Why the daemon the library had to use did not serve it, first: the
    // error's own line points above it for the reason.
    if (e.result == KESTRANE_NOT_BOUND) {
      if (const std::string why = WhyNoDaemon(); !why.empty()) std::cerr << kProgram << ": " << why << '\n';
    }
    std::cerr << kProgram << ": " << Escaped(e.what(), 300) << '\n';
    return kExitDevice;
  }
}

int CommandLine::RunParsed() {
  if (!driver_.empty()) {
    std::string reason;
    if (!driver::KnownBackend(driver_, &reason)) throw UsageError("--driver: " + reason);
    sys::ChooseBackend(driver_);
  }
  if (const std::string unknown = UnknownHostSetting(); !unknown.empty())
    std::cerr << kProgram << ": " << unknown << '\n';
  globals_.backend = SelectedPortDriver();
  for (const auto& [command, action] : actions_) {
    if (command->parsed()) return action(globals_);
  }
  return kExitOk;
}

}  // namespace kestrane::tool::cli
