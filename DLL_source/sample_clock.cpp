// SPDX-License-Identifier: MIT
#include "sample_clock.h"

#include <algorithm>
#include <cmath>

namespace kestrane::capture {

namespace {

// The part's clock is assumed within this of its nominal rate: wider than any
// part seen (2-4 % off), so the polygon starts out holding the truth.
constexpr double kRateTolerance = 0.15;
// The part makes its first sample this long after measurement starts, and
// one sample period more.
constexpr double kTurnOnUs = 1100;
// A count placing the next sample this much of a period beyond the latest
// time the polygon allows is taken samples, not a drifting clock.
constexpr double kTakenShare = 0.25;
// A rebuild keeps the period within this of the last estimate, where the
// newest bounds allow: what makes bounds disagree (a clock drifting with
// temperature, an index misplaced after an overrun) hardly moves the rate,
// and a rebuild from a few bounds alone would forget it.
constexpr double kRebuildRateSpread = 0.002;
// The bounds kept for a rebuild: the tightest of each block of this length,
// for this many blocks (17 minutes).
constexpr double kBlockUs = 250'000;
constexpr size_t kHistoryBlocks = 4096;
// Vertices closer than this (in microseconds of offset, or of period times
// a million samples) are one.
constexpr double kSameVertexUs = 1e-6;

double LongestPeriod(double nominal_us) { return nominal_us / (1 - kRateTolerance); }

}  // namespace

SampleClock::SampleClock(double nominal_rate_hz, double start_us)
    : nominal_period_us_(1e6 / nominal_rate_hz), base_us_(start_us) {
  const double longest = LongestPeriod(nominal_period_us_);
  const Bound start[] = {{0, 0, false}, {0, kTurnOnUs + longest, true}};
  polygon_ = Prior(nominal_period_us_, kRateTolerance, 0, 0);
  for (const Bound& bound : start) {
    Clip(polygon_, pivot_, bound);
    history_.push_back(bound);
  }
  block_.start_us = 0;
  Estimate();
}

// Every period within `spread` of `period_us`, with an offset at the
// current pivot well beyond `low_us` to `high_us` (from base_us_) either way.
std::vector<SampleClock::Vertex> SampleClock::Prior(double period_us, double spread, double low_us,
                                                    double high_us) const {
  const double shortest = period_us / (1 + spread), longest = period_us / (1 - spread);
  const double span = 1e6 + 2 * longest;
  return {{shortest, low_us - span},
          {longest, low_us - span},
          {longest, high_us + span},
          {shortest, high_us + span}};
}

void SampleClock::MovePivot(uint64_t pivot) {
  const double steps = static_cast<double>(pivot) - static_cast<double>(pivot_);
  for (Vertex& v : polygon_) v.offset_us += steps * v.period_us;
  offset_us_ += steps * period_us_;
  pivot_ = pivot;
}

// Cuts the polygon to the lines that meet `bound`; false, leaving it as it
// was, when none does.
bool SampleClock::Clip(std::vector<Vertex>& polygon, uint64_t pivot, const Bound& bound) {
  const double steps = static_cast<double>(bound.n) - static_cast<double>(pivot);
  const double sign = bound.upper ? 1 : -1;
  // Inside where <= 0.
  auto outside = [&](const Vertex& v) { return sign * (v.offset_us + steps * v.period_us - bound.time_us); };
  std::vector<Vertex> cut;
  cut.reserve(polygon.size() + 1);
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Vertex& p = polygon[i];
    const Vertex& q = polygon[(i + 1) % polygon.size()];
    const double fp = outside(p), fq = outside(q);
    if (fp <= 0) cut.push_back(p);
    if ((fp < 0 && fq > 0) || (fp > 0 && fq < 0)) {
      const double share = fp / (fp - fq);
      cut.push_back({p.period_us + share * (q.period_us - p.period_us),
                     p.offset_us + share * (q.offset_us - p.offset_us)});
    }
  }
  // Cuts through a corner leave doubles behind.
  std::vector<Vertex> kept;
  for (const Vertex& v : cut) {
    const Vertex& last = kept.empty() ? cut.back() : kept.back();
    const bool same = std::abs(v.offset_us - last.offset_us) < kSameVertexUs &&
                      std::abs(v.period_us - last.period_us) * 1e6 < kSameVertexUs;
    if (!same || (kept.empty() && cut.size() == 1)) kept.push_back(v);
  }
  if (kept.empty()) return false;
  polygon = std::move(kept);
  return true;
}

// The nominal period while the counts allow it (early on, a long stop is
// better reckoned with it than with a rate learnt from a few milliseconds),
// with the offset halfway across what they allow; else the polygon's
// centroid, or the mean of its corners when it has no area left.
void SampleClock::Estimate() {
  double low = INFINITY, high = -INFINITY;
  for (size_t i = 0; i < polygon_.size(); ++i) {
    const Vertex& a = polygon_[i];
    const Vertex& b = polygon_[(i + 1) % polygon_.size()];
    if ((a.period_us - nominal_period_us_) * (b.period_us - nominal_period_us_) > 0) continue;
    const double share =
        a.period_us == b.period_us ? 0 : (nominal_period_us_ - a.period_us) / (b.period_us - a.period_us);
    const double offset = a.offset_us + share * (b.offset_us - a.offset_us);
    low = std::min(low, offset);
    high = std::max(high, offset);
  }
  if (low <= high) {
    period_us_ = nominal_period_us_;
    offset_us_ = (low + high) / 2;
    return;
  }
  const Vertex origin = polygon_.front();
  double area2 = 0, period = 0, offset = 0;
  for (size_t i = 0; i < polygon_.size(); ++i) {
    const Vertex& a = polygon_[i];
    const Vertex& b = polygon_[(i + 1) % polygon_.size()];
    const double ax = a.period_us - origin.period_us, ay = a.offset_us - origin.offset_us;
    const double bx = b.period_us - origin.period_us, by = b.offset_us - origin.offset_us;
    const double cross = ax * by - bx * ay;
    area2 += cross;
    period += (ax + bx) * cross;
    offset += (ay + by) * cross;
  }
  if (std::abs(area2) > 1e-18) {
    period_us_ = origin.period_us + period / (3 * area2);
    offset_us_ = origin.offset_us + offset / (3 * area2);
    return;
  }
  period_us_ = offset_us_ = 0;
  for (const Vertex& v : polygon_) {
    period_us_ += v.period_us / static_cast<double>(polygon_.size());
    offset_us_ += v.offset_us / static_cast<double>(polygon_.size());
  }
}

uint64_t SampleClock::Missing(uint64_t seen, double before_us) const {
  const double before = before_us - base_us_;
  const double steps = static_cast<double>(seen) - static_cast<double>(pivot_);
  double latest = -INFINITY;
  for (const Vertex& v : polygon_) latest = std::max(latest, v.offset_us + steps * v.period_us);
  const double late = before - (offset_us_ + steps * period_us_);
  if (before <= latest || late < kTakenShare * period_us_) return 0;
  return static_cast<uint64_t>(std::floor(late / period_us_)) + 1;
}

void SampleClock::Count(uint64_t seen, double before_us, double after_us) {
  Bound bounds[2];
  int count = 0;
  if (seen > 0) bounds[count++] = {seen - 1, after_us - base_us_, true};
  bounds[count++] = {seen, before_us - base_us_, false};
  if (seen >= 1 && seen - 1 > pivot_) MovePivot(seen - 1);
  for (int i = 0; i < count; ++i) Remember(bounds[i]);
  bool agree = true;
  for (int i = 0; i < count && agree; ++i) agree = Clip(polygon_, pivot_, bounds[i]);
  if (!agree) Rebuild(bounds, count);
  Estimate();
}

// Keeps the bound if it is the tightest of its block so far; a block once
// over goes to the history.
void SampleClock::Remember(const Bound& bound) {
  if (bound.time_us >= block_.start_us + kBlockUs) {
    if (block_.has_lower) history_.push_back(block_.lower);
    if (block_.has_upper) history_.push_back(block_.upper);
    while (history_.size() > 2 * kHistoryBlocks) history_.pop_front();
    block_ = Block{bound.time_us};
  }
  const double slack =
      (bound.upper ? 1 : -1) *
      (bound.time_us -
       (offset_us_ + (static_cast<double>(bound.n) - static_cast<double>(pivot_)) * period_us_));
  if (bound.upper && (!block_.has_upper || slack < block_.upper_slack)) {
    block_.upper = bound;
    block_.upper_slack = slack;
    block_.has_upper = true;
  }
  if (!bound.upper && (!block_.has_lower || slack < block_.lower_slack)) {
    block_.lower = bound;
    block_.lower_slack = slack;
    block_.has_lower = true;
  }
}

// The newest bounds that agree, from the current count back: older ones
// that disagree with them are forgotten.
void SampleClock::Rebuild(const Bound* current, int current_count) {
  double low = current[0].time_us, high = current[0].time_us;
  for (int i = 0; i < current_count; ++i) {
    low = std::min(low, current[i].time_us);
    high = std::max(high, current[i].time_us);
  }
  const auto start_over = [&] {
    polygon_ = Prior(period_us_, kRebuildRateSpread, low, high);
    bool agree = true;
    for (int i = 0; i < current_count && agree; ++i) agree = Clip(polygon_, pivot_, current[i]);
    if (agree) return;
    polygon_ = Prior(nominal_period_us_, kRateTolerance, low, high);
    for (int i = 0; i < current_count; ++i) Clip(polygon_, pivot_, current[i]);
  };
  start_over();
  // The block so far may hold the bounds the current ones disagree with:
  // then it starts again from them, and nothing older is kept.
  bool block_agrees = true;
  if (block_.has_lower) block_agrees = Clip(polygon_, pivot_, block_.lower);
  if (block_.has_upper && block_agrees) block_agrees = Clip(polygon_, pivot_, block_.upper);
  if (!block_agrees) {
    start_over();
    history_.clear();
    block_ = Block{low};
    for (int i = 0; i < current_count; ++i) Remember(current[i]);
    return;
  }
  for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
    if (!Clip(polygon_, pivot_, *it)) {
      history_.erase(history_.begin(), it.base());
      break;
    }
  }
}

double SampleClock::TimeUs(uint64_t n) const {
  return base_us_ + offset_us_ + (static_cast<double>(n) - static_cast<double>(pivot_)) * period_us_;
}

double SampleClock::RateHz() const { return 1e6 / period_us_; }

double SampleClock::FastestRateHz() const {
  double shortest = INFINITY;
  for (const Vertex& v : polygon_) shortest = std::min(shortest, v.period_us);
  return 1e6 / shortest;
}

uint64_t SampleClock::NewestBy(double t_us) const {
  const double steps = std::floor((t_us - base_us_ - offset_us_) / period_us_);
  const double newest = static_cast<double>(pivot_) + steps;
  return newest <= 0 ? 0 : static_cast<uint64_t>(newest);
}

}  // namespace kestrane::capture
