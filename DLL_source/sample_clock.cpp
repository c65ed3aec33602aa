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
// temperature, an overrun's gap guessed after a stop too long to follow)
// hardly moves the rate, and a rebuild from a few bounds alone would forget it.
constexpr double kRebuildRateSpread = 0.002;
// The bounds kept for a rebuild: the tightest of each block of this length,
// for this many blocks (17 minutes).
constexpr double kBlockUs = 250'000;
constexpr size_t kHistoryBlocks = 4096;
// An overrun's gap is left open for at most this many counts it may have
// had (more is a long stop early on: the guess is kept and rebuilt from if
// wrong), and for this many bounds after it.
constexpr uint64_t kMostGaps = 256;
constexpr size_t kMostUnsettledBounds = 4096;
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
  // While a gap is open its counts take the place of this one.
  if (!gaps_.empty()) return 0;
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
  if (!gaps_.empty()) {
    Settle(bounds, count);
    return;
  }
  if (seen >= 1 && seen - 1 > pivot_) MovePivot(seen - 1);
  Agree(bounds, count);
}

// Cuts the polygon to the current bounds, or builds it again where they
// disagree with it.
void SampleClock::Agree(const Bound* current, int current_count) {
  for (int i = 0; i < current_count; ++i) Remember(current[i]);
  bool agree = true;
  for (int i = 0; i < current_count && agree; ++i) agree = Clip(polygon_, pivot_, current[i]);
  if (!agree) Rebuild(current, current_count);
  Estimate();
}

uint64_t SampleClock::Overran(uint64_t least, double before_us, double after_us) {
  if (gaps_.empty()) gaps_.push_back({0, polygon_, {}});
  correction_ = 0;  // in the index returned
  // Each gap's newest sample, on its own indices, as early and as late as
  // its lines allow; the index placed is the lowest of all.
  const double before = before_us - base_us_, after = after_us - base_us_;
  struct Range {
    uint64_t low, high;
  };
  std::vector<Range> ranges;
  uint64_t placed = UINT64_MAX;
  for (const Gap& gap : gaps_) {
    double low = INFINITY, high = -INFINITY;
    for (const Vertex& v : gap.polygon) {
      low = std::min(low, std::floor((before - v.offset_us) / v.period_us));
      high = std::max(high, std::floor((after - v.offset_us) / v.period_us));
    }
    // As indices, never below `least` (on the gap's own) however the lines fall.
    const double lowest = std::max(static_cast<double>(pivot_) + low, static_cast<double>(least + gap.shift));
    const double highest = std::max(static_cast<double>(pivot_) + high, lowest);
    const Range range{static_cast<uint64_t>(lowest), static_cast<uint64_t>(highest)};
    ranges.push_back(range);
    placed = std::min(placed, range.low - gap.shift);
  }
  uint64_t counts = 0;
  for (const Range& range : ranges) counts += range.high - range.low + 1;
  if (counts > kMostGaps) {
    // Too many to follow: the likeliest alone is kept, rebuilt from if wrong.
    const uint64_t shift = gaps_[Likeliest()].shift;
    CloseOnLikeliest();
    correction_ = 0;
    return std::max(least + shift, NewestBy(before_us));
  }
  std::vector<Gap> next;
  for (size_t i = 0; i < gaps_.size(); ++i) {
    for (uint64_t newest = ranges[i].low; newest <= ranges[i].high; ++newest) {
      Gap gap{newest - placed, gaps_[i].polygon, gaps_[i].eras};
      gap.eras.emplace_back(unsettled_.size(), gap.shift);
      next.push_back(std::move(gap));
    }
  }
  gaps_ = std::move(next);
  if (gaps_.size() == 1 && gaps_.front().shift == 0) {
    const Gap only = gaps_.front();
    Close(only, true);
  }
  return placed;
}

// Cuts what each open gap may have held by the current bounds: they close
// on the one left, on the likeliest once the bounds since are many, and on
// the likeliest before these bounds, the polygon built again, where none is
// left (the clock drifted meanwhile).
void SampleClock::Settle(const Bound* current, int current_count) {
  unsettled_.insert(unsettled_.end(), current, current + current_count);
  std::vector<Gap> alive, dead;
  for (Gap& gap : gaps_) {
    bool agree = true;
    for (int i = 0; i < current_count && agree; ++i) {
      const Bound shifted{current[i].n + gap.shift, current[i].time_us, current[i].upper};
      agree = Clip(gap.polygon, pivot_, shifted);
    }
    (agree ? alive : dead).push_back(std::move(gap));
  }
  if (alive.empty()) {
    gaps_ = std::move(dead);
    const Gap likeliest = gaps_[Likeliest()];
    Close(likeliest, false);
    return;
  }
  gaps_ = std::move(alive);
  // The index follows the fewest the gap may still have held.
  uint64_t fewest = UINT64_MAX;
  for (const Gap& gap : gaps_) fewest = std::min(fewest, gap.shift);
  if (fewest > 0) {
    correction_ += fewest;
    for (Gap& gap : gaps_) {
      gap.shift -= fewest;
      gap.eras.emplace_back(unsettled_.size(), gap.shift);
    }
  }
  if (gaps_.size() == 1) {
    const Gap only = gaps_.front();
    Close(only, true);
  } else if (unsettled_.size() >= kMostUnsettledBounds) {
    CloseOnLikeliest();
  }
}

// The open gap whose lines come nearest the rate last estimated.
size_t SampleClock::Likeliest() const {
  size_t best = 0;
  double best_distance = INFINITY;
  for (size_t i = 0; i < gaps_.size(); ++i) {
    double shortest = INFINITY, longest = 0;
    for (const Vertex& v : gaps_[i].polygon) {
      shortest = std::min(shortest, v.period_us);
      longest = std::max(longest, v.period_us);
    }
    const double distance = std::max({0.0, shortest - period_us_, period_us_ - longest});
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

void SampleClock::CloseOnLikeliest() {
  const Gap likeliest = gaps_[Likeliest()];
  Close(likeliest, true);
}

// The gaps held what `gap` says: the bounds since join the others by their
// true indices, cut into its polygon where it agreed with them, else into
// the old one, built again where they disagree.
void SampleClock::Close(const Gap& gap, bool agreed) {
  std::vector<Bound> bounds = std::exchange(unsettled_, {});
  gaps_.clear();
  if (agreed) {
    polygon_ = gap.polygon;
    Estimate();
  }
  correction_ += gap.shift;
  size_t era = 0;
  uint64_t shift = 0;
  for (size_t i = 0; i < bounds.size(); ++i) {
    while (era < gap.eras.size() && gap.eras[era].first <= i) shift = gap.eras[era++].second;
    Bound& bound = bounds[i];
    bound.n += shift;
    if (bound.upper && bound.n > pivot_) MovePivot(bound.n);
    if (agreed) {
      Remember(bound);
    } else {
      Agree(&bound, 1);
    }
  }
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
