// SPDX-License-Identifier: MIT
// Where the sensor's samples fall on the host's monotonic clock. The part
// keeps time with an oscillator of its own, a few percent off its nominal
// rate; all the host learns of it is what the FIFO held when. Each count of
// the FIFO bounds the line t(n) = t(pivot) + (n - pivot) * period that the
// samples lie on: the newest sample held was made by the count's end, and
// the one after it not yet at its start. A reader's pause only loosens a
// bound, never breaks it, so the lines that meet every bound so far (a
// convex polygon of period and offset) hold the sensor's clock, and their
// centre is the estimate (the nominal rate while they allow it): after a
// minute its error is a small part of one bus transaction, however long the run.
//
// An overrun leaves a gap of samples nobody saw, and only the clock can say
// how many: where it cannot yet say to the sample, the index is placed as
// low as the bounds allow and one polygon is kept for each count the gap may
// have had, cut by the counts that follow, until one is left. A wrong guess
// kept would make every later bound disagree by whole periods, which would
// read as a clock that jumped, and the fit would walk off with each overrun.
//
// A sensor whose clock drifts (warming up) makes the bounds disagree at last:
// the polygon is then built again from the newest bounds that agree, kept
// thinned to the tightest of each quarter second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace kestrane::capture {

class SampleClock {
 public:
  // Measurement began at `start_us`; the part's first sample comes after it,
  // within its turn-on time.
  SampleClock(double nominal_rate_hz, double start_us);

  // Samples the rate promised that must have been taken by someone else: the
  // FIFO, counted from `before_us` on, holds none past index `seen - 1`, yet
  // sample `seen` was surely made by then. 0 when the count is plausible.
  uint64_t Missing(uint64_t seen, double before_us) const;
  // A count of the FIFO, taken between `before_us` and `after_us`: samples
  // up to `seen - 1` had been made by its end, sample `seen` not yet at its
  // start (so not for a FIFO that may have overrun).
  void Count(uint64_t seen, double before_us, double after_us);

  // Sample `n`'s time on the monotonic clock, in microseconds.
  double TimeUs(uint64_t n) const;
  double RateHz() const;
  // The fastest rate the counts still allow: what the FIFO's room is reckoned with.
  double FastestRateHz() const;
  // The index of the newest sample made by `t_us`; 0 before the first.
  uint64_t NewestBy(double t_us) const;

  // The FIFO overran, holding only the newest samples, when a read between
  // `before_us` and `after_us` took its oldest; the newest is at least
  // `least`. Returns the newest's index, as low as the counts allow: the
  // counts that follow tell how much higher it was (TakeCorrection). A gap
  // still open from the overrun before is closed first, its correction in
  // the index returned.
  uint64_t Overran(uint64_t least, double before_us, double after_us);
  // How much higher the indices placed at the last overrun proved to be:
  // what the caller adds to its next index, and to the samples lost. Told once.
  uint64_t TakeCorrection() { return std::exchange(correction_, 0); }
  // Whether an overrun's gap is not yet sized to the sample.
  bool GapOpen() const { return !gaps_.empty(); }
  // The newest index counted, and where the estimate is best.
  uint64_t Pivot() const { return pivot_; }

 private:
  struct Vertex {
    double period_us;
    double offset_us;  // t(pivot_) - base_us_
  };
  // t(n) <= time for an upper bound, t(n) > time for a lower one.
  struct Bound {
    uint64_t n;
    double time_us;  // from base_us_
    bool upper;
  };
  struct Block {
    double start_us = 0;
    bool has_upper = false, has_lower = false;
    Bound upper{}, lower{};
    double upper_slack = 0, lower_slack = 0;
  };

  // What the gaps overruns left may have held, as the bounds since allow:
  // the indices as placed are `shift` short of the true ones, and the
  // bounds kept since were short by the shifts of `eras` (each from a bound on).
  struct Gap {
    uint64_t shift;
    std::vector<Vertex> polygon;
    std::vector<std::pair<size_t, uint64_t>> eras;
  };

  void MovePivot(uint64_t pivot);
  void Settle(const Bound* current, int current_count);
  void CloseOnLikeliest();
  void Close(const Gap& gap, bool agreed);
  size_t Likeliest() const;
  void Agree(const Bound* current, int current_count);
  static bool Clip(std::vector<Vertex>& polygon, uint64_t pivot, const Bound& bound);
  void Rebuild(const Bound* current, int current_count);
  void Remember(const Bound& bound);
  void Estimate();
  std::vector<Vertex> Prior(double period_us, double spread, double low_us, double high_us) const;

  double nominal_period_us_;
  double base_us_;
  uint64_t pivot_ = 0;
  std::vector<Vertex> polygon_;
  double period_us_ = 0, offset_us_ = 0;  // the estimate: the polygon's centroid
  Block block_;
  std::deque<Bound> history_;  // oldest first
  // While overruns' gaps are open: what they may have held, and the bounds
  // since, by the indices as placed.
  std::vector<Gap> gaps_;
  std::vector<Bound> unsettled_;
  uint64_t correction_ = 0;
};

}  // namespace kestrane::capture
