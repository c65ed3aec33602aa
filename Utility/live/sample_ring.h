// SPDX-License-Identifier: MIT
// The live view's memory: the newest samples of X, Y and Z in g, a lost
// sample kept as NaN in its place, so that time stays even and a loss is
// shown where it happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane::live {

struct Sample {
  double x = 0, y = 0, z = 0;  // g; NaN where the sample was lost
  double Axis(int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
  bool Lost() const;
};

class SampleRing {
 public:
  explicit SampleRing(size_t capacity);

  void Push(const Sample& sample);
  void PushLost(uint64_t count);
  void Clear();

  size_t Capacity() const { return slots_.size(); }
  size_t Size() const { return size_; }
  // Samples pushed since the last Clear, lost ones included: the index the
  // next one gets.
  uint64_t Total() const { return total_; }
  // The i-th oldest held.
  const Sample& operator[](size_t i) const { return slots_[(first_ + i) % slots_.size()]; }
  // One axis of the newest `count` held (fewer if fewer are held), oldest first.
  std::vector<double> Newest(int axis, size_t count) const;

 private:
  std::vector<Sample> slots_;
  size_t first_ = 0;
  size_t size_ = 0;
  uint64_t total_ = 0;
};

}  // namespace kestrane::live
