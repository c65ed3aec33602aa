// SPDX-License-Identifier: MIT
// A fake of the library's platform layer: a port driver that can be absent,
// closed or incomplete, a port block whose status register a test scripts, and
// a millisecond clock that moves one step per status read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fake {

struct PortAccess {
  bool write;
  uint16_t port;
  uint16_t value;
  bool operator==(const PortAccess&) const = default;
};

inline PortAccess R(uint16_t port, uint16_t value) { return {false, port, value}; }
inline PortAccess W(uint16_t port, uint16_t value) { return {true, port, value}; }

struct Board {
  // The driver library.
  bool load_fails = false;
  bool driver_open = true;
  std::set<std::string> missing_symbols;
  // What KestraneHostFeatures answers; without a value the driver lacks it,
  // as a third-party one does.
  std::optional<uint32_t> host_features;
  // What KestraneOpenFailure says while the driver is not open; without a
  // value the driver lacks it.
  std::optional<std::string> open_failure;
  int loads = 0;
  int live_references = 0;
  int open_queries = 0;

  // The clock: `now` moves by `ms_per_status_read` before each status read.
  uint32_t now = 0;
  uint32_t ms_per_status_read = 1;
  int pauses = 0;  // the library's pauses between polls
  // The library's fine sleeps, as microseconds from the call to the deadline
  // asked for. They take no time on this clock: the polls after them see
  // the same controller they would have seen without them.
  std::vector<int64_t> sleeps_us;

  // The controller. `started_at` is the tick of the last write with START,
  // cleared by KILL; `killed` is set by KILL and cleared by the next START.
  // `status` gives the status register.
  std::optional<uint32_t> started_at;
  bool killed = false;
  std::function<uint16_t(const Board&)> status;
  uint16_t data0 = 0;
  uint16_t data1 = 0;
  uint16_t block_data = 0;

  std::vector<PortAccess> log;

  // Time since START; zero before it.
  uint32_t SinceStart() const { return started_at ? now - *started_at : 0; }
};

// The board the fake platform serves; reset to an ideal controller that is
// idle, completes every transaction at once and shows FAILED after KILL.
Board& TheBoard();
void ResetBoard();

}  // namespace fake
