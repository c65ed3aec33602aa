// SPDX-License-Identifier: MIT
#include <iostream>
#include <limits>
#include <map>
#include <memory>

#include "arguments.h"
#include "claim.h"
#include "command.h"
#include "declare.h"
#include "events.h"
#include "failure.h"

namespace kestrane::tool::cli {

namespace {

constexpr uint64_t kMaxIntervalMs = 60'000;

}  // namespace

Action DeclareEvents(Options& options) {
  struct Args {
    std::map<uint8_t, bool> kinds;  // INT_SOURCE bit: chosen
    std::map<const EventSetting*, std::string> settings;
    std::string interval, count;
  };
  auto args = std::make_shared<Args>();
  for (const EventKind& kind : EventKinds()) {
    options.Flag(std::string("--") + kind.name, args->kinds[kind.bit],
                 std::string("Report ") + kind.name + " events (without any of these: all)");
  }
  CLI::Option* interval = options.Text(
      "--interval", args->interval,
      "Milliseconds between polls (default " + std::to_string(EventsOptions{}.interval_ms) + ")");
  CLI::Option* count = options.Text("--count", args->count, "Stop after this many events");
  std::map<const EventSetting*, CLI::Option*> given;
  const EventSettings defaults{};
  for (const EventSetting& setting : EventSettingTable()) {
    given[&setting] = options.Text(setting.option, args->settings[&setting],
                                   std::string(setting.help) + " (default " +
                                       DescribeEventSetting(setting, defaults.*setting.field) + ")");
  }
  return [args, interval, count, given](const Globals& globals) {
    EventsOptions events;
    for (const auto& [bit, chosen] : args->kinds) {
      if (chosen) events.kinds |= bit;
    }
    if (interval->count() > 0) {
      events.interval_ms = static_cast<unsigned>(ParseCount(args->interval, "--interval", kMaxIntervalMs));
      if (events.interval_ms == 0) throw UsageError("--interval 0: polls must be at least 1 ms apart");
    }
    if (count->count() > 0)
      events.count = ParseCount(args->count, "--count", std::numeric_limits<uint64_t>::max());
    for (const auto& [setting, option] : given) {
      if (option->count() > 0)
        events.settings.*setting->field = ParseEventSetting(*setting, args->settings[setting]);
    }
    const SensorClaim claim("events", SensorClaim::Daemon::kShares);
    RunEvents(std::cout, std::cerr, globals.format, events, StopOnInterrupt());
    return kExitOk;
  };
}

}  // namespace kestrane::tool::cli
