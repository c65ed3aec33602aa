// SPDX-License-Identifier: MIT
#include "events.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "arguments.h"
#include "borrowed.h"
#include "decode.h"
#include "device.h"
#include "failure.h"
#include "system.h"

namespace kestrane::tool {

using namespace kestrane::adxl345;

const std::vector<EventKind>& EventKinds() {
  static const std::vector<EventKind> kinds = [] {
    std::vector<EventKind> named;
    named.reserve(kEventNames.size());
    for (const EventName& event : kEventNames) named.push_back({event.bit, event.name.data()});
    return named;
  }();
  return kinds;
}

const std::vector<EventSetting>& EventSettingTable() {
  static const std::vector<EventSetting> table = {
      {"--tap-threshold", &EventSettings::tap_threshold, kThresholdGPerCount, false,
       "Tap above this acceleration"},
      {"--tap-duration", &EventSettings::tap_duration, kDurSPerCount, true, "A tap lasts at most this long"},
      {"--tap-latency", &EventSettings::tap_latency, kLatentSPerCount, true,
       "A double tap's second tap starts after this"},
      {"--tap-window", &EventSettings::tap_window, kLatentSPerCount, true,
       "... and within this after the latency"},
      {"--activity-threshold", &EventSettings::activity_threshold, kThresholdGPerCount, false,
       "Activity: this far from rest on any axis"},
      {"--inactivity-threshold", &EventSettings::inactivity_threshold, kThresholdGPerCount, false,
       "Inactivity: within this of rest on every axis"},
      {"--inactivity-time", &EventSettings::inactivity_time, kTimeInactSPerCount, true, "... for this long"},
      {"--freefall-threshold", &EventSettings::freefall_threshold, kThresholdGPerCount, false,
       "Free fall: every axis below this"},
      {"--freefall-time", &EventSettings::freefall_time, kTimeFfSPerCount, true, "... for this long"},
  };
  return table;
}

uint8_t ParseEventSetting(const EventSetting& setting, const std::string& text) {
  struct Unit {
    const char* suffix;
    double scale;
  };
  const Unit time_units[] = {{"ms", 1e-3}, {"s", 1}};
  const Unit g_units[] = {{"mg", 1e-3}, {"g", 1}};
  const std::string form =
      setting.time ? "a time such as 10ms or 0.5s" : "an acceleration such as 3g or 375mg";
  for (const Unit& unit : setting.time ? time_units : g_units) {
    const std::string suffix = unit.suffix;
    if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    double value = 0;
    const char* end = text.data() + text.size() - suffix.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value)) break;
    const double counts = std::round(value * unit.scale / setting.per_count);
    if (counts < 1 || counts > 255) {
      throw UsageError(std::string(setting.option) + " " + Quoted(text) + ": from " +
                       DescribeEventSetting(setting, 1) + " to " + DescribeEventSetting(setting, 255));
    }
    return static_cast<uint8_t>(counts);
  }
  throw UsageError(std::string(setting.option) + " " + Quoted(text) + ": " + form);
}

std::string DescribeEventSetting(const EventSetting& setting, uint8_t count) {
  const double value = count * setting.per_count;
  if (setting.time) return value < 1 ? Printed("%g ms", value * 1e3) : Printed("%g s", value);
  return Printed("%g g", value);
}

namespace {

constexpr int kSetUpTries = 5;
constexpr double kSetUpRetrySeconds = 0.02;

// Sets the functions up on the borrowed registers and reports their events until stopped.
void WatchEvents(std::ostream& out, Format format, const EventsOptions& options,
                 const std::atomic<bool>& stop, BorrowedRegisters& borrowed, uint8_t kinds);

}  // namespace

void RunEvents(std::ostream& out, std::ostream& err, Format format, const EventsOptions& options,
               const std::atomic<bool>& stop) {
  const uint8_t kinds = options.kinds != 0 ? options.kinds : kIntLatchedEvents;
  std::string told;
  for (const EventSetting& setting : EventSettingTable()) {
    told += std::string(told.empty() ? "" : ", ") + (setting.option + 2) + " " +
            DescribeEventSetting(setting, options.settings.*setting.field);
  }
  err << "events: " << told << "; polled every " << options.interval_ms << " ms at "
      << DescribeRate(kEventsRate) << '\n';

  BorrowedRegisters borrowed{kRegIntEnable, kRegThreshTap,   kRegDur,       kRegLatent,      kRegWindow,
                             kRegThreshAct, kRegThreshInact, kRegTimeInact, kRegActInactCtl, kRegThreshFf,
                             kRegTimeFf,    kRegTapAxes,     kRegBwRate,    kRegPowerCtl};
  try {
    WatchEvents(out, format, options, stop, borrowed, kinds);
  } catch (const DeviceError& error) {
    // Refused by the daemon: another program's events run on other kinds or settings.
    G_Sensor_Route route{};
    if (error.result != KESTRANE_BUSY || Get_Sensor_Route(&route) != KESTRANE_OK ||
        route.through_daemon != 1 || std::string_view(route.last_refusal).rfind("the events of ", 0) != 0)
      throw;
    throw DeviceError(std::string("events: the sensor's event detection is set up for ") +
                          route.last_refusal +
                          ", for other kinds or settings; watch the same to share it, or wait for it to end",
                      error.result);
  }
}

namespace {

void WatchEvents(std::ostream& out, Format format, const EventsOptions& options,
                 const std::atomic<bool>& stop, BorrowedRegisters& borrowed, uint8_t kinds) {
  Borrowing(borrowed, [&] {
    std::vector<SetupStep> writes;
    for (const SetupStep& step : EventSetupSteps(options.settings)) writes.push_back(step);
    writes.push_back({kRegBwRate, kEventsRate});
    // The functions set up with their interrupts off, as the datasheet asks,
    // where a setting changes at all: another program may be watching events
    // on these very settings. Measurement stays as it is, for a capture
    // beside it may depend on it.
    const auto set_up = [&] {
      const bool changes = std::any_of(writes.begin(), writes.end(), [](const SetupStep& write) {
        return ReadRegister(write.reg) != write.value;
      });
      if (changes) WriteRegister(kRegIntEnable, 0);
      for (const SetupStep& write : writes) WriteRegister(write.reg, write.value);
      ReadRegister(kRegIntSource);  // nothing from before counts
      WriteRegister(kRegIntEnable, kinds);
      WriteRegister(kRegPowerCtl, kPowerCtlMeasure);
    };
    // A watcher started beside this one with the same settings may hold them half set up (its
    // measurement not yet on): once it is done, every write here changes nothing. So a refusal
    // is tried again a few times before it stands.
    for (int tries = 1;; ++tries) {
      try {
        set_up();
        break;
      } catch (const DeviceError& error) {
        if (error.result != KESTRANE_BUSY || tries == kSetUpTries) throw;
        sys::SleepUntil(sys::NowSeconds() + kSetUpRetrySeconds, stop);
      }
    }
    const double start = sys::NowSeconds();

    struct EventRow {
      double time_s;
      std::string event, axes;
    };
    RowPrinter<EventRow> printer(
        out, format,
        [](const EventRow& row) {
          Record record;
          record["time_s"] = row.time_s;
          record["event"] = row.event;
          record["axes"] = row.axes;
          return record;
        },
        [](const EventRow& row) {
          // No padding after an event without axes (a free fall).
          if (row.axes.empty()) return Printed("%9.3f  %s", row.time_s, row.event.c_str());
          return Printed("%9.3f  %-10s %s", row.time_s, row.event.c_str(), row.axes.c_str());
        });
    uint64_t printed = 0;
    double next = start;
    while (!stop && (options.count == 0 || printed < options.count)) {
      // ACT_TAP_STATUS first: reading INT_SOURCE clears the events it names.
      uint8_t status = ReadRegister(kRegActTapStatus);
      const uint8_t source = ReadRegister(kRegIntSource);
      if (EventAxesMissed(source & kinds, status)) status = ReadRegister(kRegActTapStatus);
      const double now = sys::NowSeconds() - start;
      for (const EventKind& kind : EventKinds()) {
        if ((source & kinds & kind.bit) == 0) continue;
        printer.Print({std::round(now * 1e3) / 1e3, std::string(kind.name), EventAxes(kind.bit, status)});
        if (options.count != 0 && ++printed >= options.count) break;
      }
      next += options.interval_ms / 1e3;
      sys::SleepUntil(next, stop);
    }
    return 0;
  });
}

}  // namespace

}  // namespace kestrane::tool
