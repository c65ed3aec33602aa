// SPDX-License-Identifier: MIT
// The fit of the sensor's clock against the host's, on a clock moved by hand:
// a sensor whose samples fall on a known line, read by a reader whose reads
// take time, come late and now and then stall.
#include "sample_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

using kestrane::capture::SampleClock;

namespace {

// Where the samples of a sensor off its nominal rate truly fall.
struct TrueSensor {
  double first_us;
  double period_us;
  double drift_from_n = INFINITY;  // from this sample on, the period changes by
  double drift_share = 0;          // this share

  double TimeUs(uint64_t n) const {
    const auto at = static_cast<double>(n);
    if (at <= drift_from_n) return first_us + at * period_us;
    return first_us + drift_from_n * period_us + (at - drift_from_n) * period_us * (1 + drift_share);
  }
  // How many samples were made by `t_us`.
  uint64_t MadeBy(double t_us) const {
    uint64_t n = t_us < first_us ? 0 : static_cast<uint64_t>((t_us - first_us) / period_us) + 2;
    while (n > 0 && TimeUs(n - 1) > t_us) --n;
    while (TimeUs(n) <= t_us) ++n;
    return n;
  }
};

// A small deterministic spread of read intervals, as a scheduler gives.
struct Jitter {
  uint32_t state = 12345;
  double Next(double most_us) {
    state = state * 1103515245u + 12345u;
    return most_us * static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
  }
};

struct Case {
  std::string what;
  double nominal_hz;
  double rate_error;
  double seconds;
  double interval_us;        // between reads, plus up to as much again of jitter
  double read_us;            // one count of the FIFO on the bus
  uint64_t stall_every = 0;  // reads; the count itself then takes stall_us
  double stall_us = 0;
  double drift_at_s = INFINITY;
  double drift_share = 0;
  double most_error_us = 1000;
};

}  // namespace

// An hour of samples at 3 % off either way, a part 10 % off at the top rate
// with reads longer than a sample, reader stalls in and between counts, and a
// clock that drifts midway: the last sample's time within 1 ms and its rate
// within 0.05 %, mostly far better.
TEST(SampleClockTest, FollowsTheSensorsClock) {
  const Case cases[] = {
      {"400 Hz 3 % fast, an hour", 400, +0.03, 3600, 10'000, 390, 0, 0, INFINITY, 0, 100},
      {"400 Hz 3 % slow, an hour", 400, -0.03, 3600, 10'000, 390, 0, 0, INFINITY, 0, 100},
      {"400 Hz 3 % fast, a minute", 400, +0.03, 60, 10'000, 390, 0, 0, INFINITY, 0, 200},
      {"3200 Hz 10 % fast, reads longer than a sample", 3200, +0.10, 60, 1'000, 390, 0, 0, INFINITY, 0, 200},
      {"100 Hz 10 % slow, a 60 ms stall in every 500th count", 100, -0.10, 600, 30'000, 390, 500, 60'000},
      {"800 Hz exact, a 35 ms stall every 100th count", 800, 0, 120, 4'000, 390, 100, 35'000},
      {"6.25 Hz 2 % slow, ten minutes", 6.25, -0.02, 600, 200'000, 390, 0, 0, INFINITY, 0, 500},
      {"400 Hz warming: 0.05 % slower after 5 min", 400, +0.03, 900, 10'000, 390, 0, 0, 300, 0.0005, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double start_us = 5e9;  // the host has run a while
    const double rate_hz = c.nominal_hz * (1 + c.rate_error);
    TrueSensor sensor{start_us + 700, 1e6 / rate_hz, c.drift_at_s * rate_hz, c.drift_share};
    SampleClock clock(c.nominal_hz, start_us);
    Jitter jitter;
    double now = start_us;
    uint64_t reads = 0, seen = 0;
    while (now < start_us + c.seconds * 1e6) {
      now += c.interval_us + jitter.Next(c.interval_us);
      const double before = now;
      const bool stalled = c.stall_every != 0 && ++reads % c.stall_every == 0;
      const double latched = before + c.read_us * 0.6;
      now += c.read_us + (stalled ? c.stall_us : 0);
      seen = sensor.MadeBy(latched);
      ASSERT_EQ(clock.Missing(seen, before), 0u) << "at " << (before - start_us) / 1e6 << " s";
      clock.Count(seen, before, now);
    }
    const double true_rate = 1e6 / (sensor.TimeUs(seen) - sensor.TimeUs(seen - 1));
    EXPECT_NEAR(clock.TimeUs(seen - 1), sensor.TimeUs(seen - 1), c.most_error_us);
    EXPECT_NEAR(clock.RateHz() / true_rate, 1, 0.0005);
    EXPECT_GE(clock.FastestRateHz(), true_rate);
    EXPECT_EQ(clock.NewestBy(sensor.TimeUs(seen + 10) + 0.4 * sensor.period_us), seen + 10);
  }
}

// Samples another reader took leave the count short of what the time says:
// they are told exactly, and once.
TEST(SampleClockTest, TellsSamplesTakenFromUnderIt) {
  for (const uint64_t taken : {1u, 3u, 20u}) {
    SCOPED_TRACE(taken);
    const double start_us = 1e6;
    TrueSensor sensor{start_us + 500, 1e6 / 412};
    SampleClock clock(400, start_us);
    double now = start_us;
    uint64_t offset = 0, missing = 0;
    for (int read = 0; read < 3000; ++read) {
      now += 10'000 + (read % 7) * 300;
      const double before = now;
      now += 390;
      if (read == 2000) offset = taken;  // the FIFO lost them to someone else
      uint64_t seen = sensor.MadeBy(before + 200) - offset;
      const uint64_t m = clock.Missing(seen, before);
      missing += m;
      offset -= m;
      seen += m;
      clock.Count(seen, before, now);
    }
    EXPECT_EQ(missing, taken);
    EXPECT_EQ(offset, 0u);
  }
}

// A reader stopped past the FIFO's room again and again from its first
// second on, as a loaded machine stops it. Where the clock cannot yet say how
// many samples an overrun's gap held, the index is placed as low as it
// allows and raised once the counts after it tell; a wrong guess kept would
// make the fit walk off by whole samples with every overrun. The indices
// handed out are never too high (an index would come twice), once the rate
// is learnt (a second or two) at most one sample low, and exact at the end;
// the rate is as good as without the stops.
TEST(SampleClockTest, ManyOverrunsLeaveTheIndicesAndTheRateRight) {
  constexpr uint64_t kHeld = 33;   // the FIFO and the output registers
  constexpr double kReadUs = 390;  // one transaction, its data latched 60 % in
  for (const double error : {+0.03, -0.03, +0.011, 0.0}) {
    SCOPED_TRACE(error);
    const double start_us = 5e9;
    TrueSensor sensor{start_us + 700, 1e6 / (400 * (1 + error))};
    SampleClock clock(400, start_us);
    Jitter jitter;
    double now = start_us;
    uint64_t held = 0, next = 0;  // the oldest entry held: its true index, and as labelled
    int64_t most_low = 0;
    const auto transaction = [&] {
      const double latched = now + 0.6 * kReadUs;
      now += kReadUs;
      return sensor.MadeBy(latched);
    };
    // A count of the FIFO, and the index raised if it closed a gap.
    const auto count = [&] {
      const double before = now;
      const uint64_t entries = transaction() - held;
      EXPECT_EQ(clock.Missing(next + entries, before), 0u);
      clock.Count(next + entries, before, now);
      next += clock.TakeCorrection();
      return entries;
    };
    for (int read = 0; read < 4000; ++read) {
      now += read % 10 == 9 ? 85'000 + jitter.Next(60'000) : 7'000 + jitter.Next(7'000);
      uint64_t entries = 0;
      if (sensor.MadeBy(now + 0.6 * kReadUs) - held <= kHeld) {
        entries = count();
      } else {
        // Overrun: the first data read takes the oldest of the newest held.
        const double before = now;
        held = transaction() - kHeld;
        next = clock.Overran(next + kHeld - 1, before, now) + 1 - kHeld;
        ++held;
        ++next;
        entries = kHeld - 1;
      }
      for (uint64_t i = 0; i < entries; ++i) transaction();
      held += entries;
      next += entries;
      if (clock.GapOpen()) count();  // before the batch goes out
      if (now - start_us > 2e6) most_low = std::max(most_low, static_cast<int64_t>(held - next));
      ASSERT_LE(next, held) << "an index too high would be handed out twice";
    }
    count();
    EXPECT_EQ(next, held);
    EXPECT_LE(most_low, 1);
    const double true_rate = 1e6 / sensor.period_us;
    EXPECT_NEAR(clock.RateHz() / true_rate, 1, 3e-7);
    EXPECT_NEAR(clock.TimeUs(held - 1), sensor.TimeUs(held - 1), 100);  // a quarter of a read
  }
}
