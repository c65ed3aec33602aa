// SPDX-License-Identifier: MIT
// Sleeping through a transaction: its length is known from its bit count, so
// the library sleeps until shortly before its end and polls only from there.
// How shortly is learnt from how late this thread's recent sleeps woke.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrane::bus_wait {

// How late a thread's sleeps wake, from the last few, and so how early a
// sleep must aim. It starts at the lateness measured when the library bound
// (zero if none was): a timer that wakes a millisecond late (Wine's) is never
// trusted for a sleep it would overrun, from the first one on.
class WakeLateness {
 public:
  explicit WakeLateness(uint32_t measured_us = 0);
  // How long before its end a wait of `wait_us` should wake, aiming at the
  // lateness that `share` of the recent wakes did not exceed; nothing when
  // that leaves no sleep worth taking. Such waits poll instead, but now and
  // then one sleeps to its end as a probe: a burst of late wakes is soon
  // forgotten, and a timer late every time (coarser than it says) is tried
  // ever more rarely.
  std::optional<uint64_t> EarlyBy(uint64_t wait_us, double share);
  // How late the sleep that EarlyBy allowed woke.
  void Woke(int64_t late_us);
  uint64_t Estimate(double share) const;

 private:
  std::array<uint32_t, 32> recent_us_{};  // in the order they came
  std::array<uint32_t, 32> sorted_us_{};  // the same, kept in order: an estimate is a look-up
  std::size_t next_ = 0;
  uint32_t probe_every_ = 1, skips_until_probe_ = 1;
  std::optional<uint64_t> probing_us_;  // the wait of the probe under way
};

// While one lives on a thread, its transactions may end a little late in
// exchange for less polling: for a caller with time to spare, such as a
// capture whose FIFO has room.
class Unhurried {
 public:
  Unhurried();
  ~Unhurried();
  Unhurried(const Unhurried&) = delete;
  Unhurried& operator=(const Unhurried&) = delete;
};

// KESTRANE_BUSY_WAIT=1, read when the library binds, makes every wait spin
// for the whole transaction as it once did: the benchmarks compare both
// waits in one run. Unless it is set, two short sleeps then measure how late
// this platform's timer wakes, for every thread's first waits.
void ReadSetting();

// Sleeps until the bus time that ends at `end_us` (MonotonicUs's clock) is
// nearly over, when that leaves a sleep worth taking; returns at once
// otherwise. Never past `end_us` but by a late wake. `now_us` is the clock
// as the caller last read it, just before: one read of the clock fewer per
// byte.
void SleepBefore(uint64_t now_us, uint64_t end_us);

}  // namespace kestrane::bus_wait
