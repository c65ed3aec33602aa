// SPDX-License-Identifier: MIT
#include "sample_ring.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kestrane::live {

bool Sample::Lost() const { return std::isnan(x); }

SampleRing::SampleRing(size_t capacity) : slots_(capacity) {
  // A capacity of zero is refused here because Push and operator[] take indices modulo the slot
  // count.
  if (capacity == 0) throw std::invalid_argument("a sample ring holds at least one sample");
}

void SampleRing::Push(const Sample& sample) {
  if (size_ < slots_.size()) {
    slots_[(first_ + size_++) % slots_.size()] = sample;
  } else {
    // When full, first_ marks the oldest sample: it is overwritten and first_ moves on, so with 3
    // slots and first_ at 2 the next oldest is slot 0.
    slots_[first_] = sample;
    first_ = (first_ + 1) % slots_.size();
  }
  ++total_;
}

void SampleRing::PushLost(uint64_t count) {
  constexpr double kLost = std::numeric_limits<double>::quiet_NaN();
  // Only the newest `Capacity()` can be held: push no more than those.
  const uint64_t held = std::min<uint64_t>(count, slots_.size());
  // Push counts the held ones itself: with 100 slots and a count of 250, 150 are added here and
  // 100 by Push.
  total_ += count - held;
  for (uint64_t i = 0; i < held; ++i) Push({kLost, kLost, kLost});
}

void SampleRing::Clear() {
  first_ = size_ = 0;
  total_ = 0;
}

std::vector<double> SampleRing::Newest(int axis, size_t count) const {
  const size_t n = std::min(count, size_);
  std::vector<double> values;
  values.reserve(n);
  for (size_t i = size_ - n; i < size_; ++i) values.push_back((*this)[i].Axis(axis));
  return values;
}

}  // namespace kestrane::live
