// SPDX-License-Identifier: MIT
// `events`: the sensor's own tap, double tap, activity, inactivity and free
// fall detection, set up with the usual starting values and polled: a PC
// has no wire from the interrupt pins.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "adxl345.h"
#include "output.h"

namespace kestrane::tool {

// One function of the sensor: its INT_SOURCE bit and its name as the tool
// spells it (the option --NAME, the event's kind).
struct EventKind {
  uint8_t bit;
  const char* name;
};
const std::vector<EventKind>& EventKinds();

// The function settings, as register values, the usual ones by default.
using EventSettings = adxl345::EventSettings;

// A setting given in physical units, and what its register counts mean.
struct EventSetting {
  const char* option;  // "--tap-threshold"
  uint8_t EventSettings::*field;
  double per_count;  // g or seconds per count
  bool time;         // seconds, else g
  const char* help;
};
const std::vector<EventSetting>& EventSettingTable();

// "3g", "375mg"; "10ms", "0.5s": the register count nearest, refused
// (UsageError) below one count or beyond 255.
uint8_t ParseEventSetting(const EventSetting& setting, const std::string& text);
// "3 g", "10 ms": a register count in its unit.
std::string DescribeEventSetting(const EventSetting& setting, uint8_t count);

struct EventsOptions {
  uint8_t kinds = 0;  // INT_SOURCE bits; 0: every function
  unsigned interval_ms = 20;
  uint64_t count = 0;  // events to print; 0: until stopped
  EventSettings settings{};
};

// Sets the functions up (the settings told on `err`), polls ACT_TAP_STATUS
// and INT_SOURCE, prints one record per event, and puts every register back.
void RunEvents(std::ostream& out, std::ostream& err, Format format, const EventsOptions& options,
               const std::atomic<bool>& stop);

}  // namespace kestrane::tool
