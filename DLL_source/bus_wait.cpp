// SPDX-License-Identifier: MIT
#include "bus_wait.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform.h"

namespace kestrane::bus_wait {
namespace {

// A wake later than this was the scheduler, not the timer: it says nothing of
// the next one, and is counted as no later than this.
constexpr uint32_t kLatenessCeilingUs = 1000;
// A sleep shorter than this costs more in system calls than it spares.
constexpr uint64_t kShortestSleepUs = 15;
// Probes of a timer that keeps waking too late for a wait are spaced out,
// doubling each time, up to one in this many such waits.
constexpr uint32_t kRarestProbe = 1024;
// Long sleeps wake later than short ones (measured on a virtual machine: 42
// against 21 us at the median for 300 and 50 us), so each length learns
// apart: up to a byte's time, up to a whole transaction's, longer.
constexpr std::array<uint64_t, 2> kLengthBoundsUs = {128, 512};
// How late a sleep aims to wake, as a share of the recent wakes that were
// no later: a prompt wait polls a little after most wakes; an unhurried one
// lets most wakes come after the end, a few microseconds late, and polls
// hardly at all.
constexpr double kPromptShare = 0.9;
constexpr double kUnhurriedShare = 0.25;

// A probe of a timer measured coarse at binding comes this many waits apart
// at first: the measurement already says what a probe would.
constexpr uint32_t kMeasuredProbe = 64;
// The sleep that measures the timer: as short as a sleep worth taking gets.
constexpr uint64_t kMeasuringSleepUs = 50;

thread_local int t_unhurried = 0;
std::atomic<bool> g_busy_wait{false};
std::atomic<uint32_t> g_measured_us{0};

size_t LengthClass(uint64_t wait_us) {
  return static_cast<size_t>(std::upper_bound(kLengthBoundsUs.begin(), kLengthBoundsUs.end(), wait_us) -
                             kLengthBoundsUs.begin());
}

}  // namespace

WakeLateness::WakeLateness(uint32_t measured_us) {
  recent_us_.fill(measured_us);
  sorted_us_.fill(measured_us);
  if (measured_us > 0) probe_every_ = skips_until_probe_ = kMeasuredProbe;
}

std::optional<uint64_t> WakeLateness::EarlyBy(uint64_t wait_us, double share) {
  const uint64_t early_us = Estimate(share);
  if (wait_us >= kShortestSleepUs + early_us) return early_us;
  if (--skips_until_probe_ > 0) return std::nullopt;
  probing_us_ = wait_us;
  return 0;
}

void WakeLateness::Woke(int64_t late_us) {
  const auto late = static_cast<uint32_t>(std::clamp<int64_t>(late_us, 0, kLatenessCeilingUs));
  // The oldest wake leaves the ordered copy and this one takes its place there.
  const auto oldest = std::lower_bound(sorted_us_.begin(), sorted_us_.end(), recent_us_[next_]);
  const auto place = std::upper_bound(sorted_us_.begin(), sorted_us_.end(), late);
  if (place > oldest) {
    std::rotate(oldest, oldest + 1, place);
    *(place - 1) = late;
  } else {
    std::rotate(place, oldest, oldest + 1);
    *place = late;
  }
  recent_us_[next_] = late;
  next_ = (next_ + 1) % recent_us_.size();
  if (probing_us_) {
    const bool worth_it = late + kShortestSleepUs <= *probing_us_;
    probe_every_ = worth_it ? 1 : std::min(probe_every_ * 2, kRarestProbe);
    skips_until_probe_ = probe_every_;
    probing_us_.reset();
  }
}

uint64_t WakeLateness::Estimate(double share) const {
  return sorted_us_[static_cast<size_t>(share * static_cast<double>(sorted_us_.size() - 1))];
}

void ReadSetting() {
  const char* value = std::getenv("KESTRANE_BUSY_WAIT");
  g_busy_wait = value != nullptr && *value != '\0' && *value != '0';
  if (g_busy_wait) return;
  // The middle of three: a thread's first sleep on Wine's timer wakes on
  // time and the rest a millisecond late; a wake the scheduler delayed does
  // not count either.
  std::array<uint64_t, 3> late_us{};
  for (uint64_t& late : late_us) {
    const uint64_t wake_us = platform::MonotonicUs() + kMeasuringSleepUs;
    if (!platform::SleepUntilUs(wake_us)) return;
    const uint64_t now_us = platform::MonotonicUs();
    late = std::min<uint64_t>(now_us > wake_us ? now_us - wake_us : 0, kLatenessCeilingUs);
  }
  std::sort(late_us.begin(), late_us.end());
  g_measured_us = static_cast<uint32_t>(late_us[1]);
}

void SleepBefore(uint64_t now_us, uint64_t end_us) {
  if (g_busy_wait) return;
  thread_local std::array<WakeLateness, kLengthBoundsUs.size() + 1> by_length = [] {
    std::array<WakeLateness, kLengthBoundsUs.size() + 1> measured;
    measured.fill(WakeLateness(g_measured_us));
    return measured;
  }();
  if (end_us < now_us + kShortestSleepUs) return;
  WakeLateness& lateness = by_length[LengthClass(end_us - now_us)];
  const auto early_us = lateness.EarlyBy(end_us - now_us, t_unhurried > 0 ? kUnhurriedShare : kPromptShare);
  if (!early_us) return;
  const uint64_t wake_us = end_us - *early_us;
  if (!platform::SleepUntilUs(wake_us)) return;
  lateness.Woke(static_cast<int64_t>(platform::MonotonicUs()) - static_cast<int64_t>(wake_us));
}

Unhurried::Unhurried() { ++t_unhurried; }
Unhurried::~Unhurried() { --t_unhurried; }

}  // namespace kestrane::bus_wait
