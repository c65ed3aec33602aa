// SPDX-License-Identifier: MIT
// A long job's status line on standard error while it is a terminal, as dd's
// status=progress shows one: samples, lost, files and the time so far,
// written over itself once a second and cleared at the end; nothing at all
// when standard error is not a terminal.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace kestrane::tool {

class Progress {
 public:
  // `shown` false: it stays silent (its output goes where the rows go, say).
  Progress(std::ostream& err, bool shown);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Cheap to call for every sample: it looks at the clock now and then.
  void Sample() {
    if (shown_ && (++samples_ & kSamplesPerLook) == 0) Look();
  }
  void Lost(uint64_t lost) {
    lost_ += lost;
    if (shown_) Look();
  }
  void Files(uint64_t files) { files_ = files; }

 private:
  static constexpr uint64_t kSamplesPerLook = 63;  // a mask: the clock is read every 64 samples
  void Look();
  std::ostream& err_;
  bool shown_;
  bool drawn_ = false;
  uint64_t samples_ = 0, lost_ = 0;
  int64_t files_ = -1;  // -1: a job without files
  double start_s_, next_s_;
};

}  // namespace kestrane::tool
