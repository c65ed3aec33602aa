// SPDX-License-Identifier: MIT
// The one reader of the library's capture engine for every C++ program: it
// starts a capture, hands over its samples in order and each run of lost ones
// where it fell, with exact indices, gives the rate, the scale the engine's
// batches carry and each sample's time by the sensor's clock as the engine
// measures it, and takes "lost" from the engine's one count.
#pragma once

#include <cstdint>
#include <functional>

#include "Kestrane_Gsensor.h"

namespace kestrane::reader {

// The library's capture calls, so that a test can stand in for them.
struct CaptureCalls {
  int (*start)(uint8_t, uint8_t, int) = G_Sensor_Capture_Start;
  int (*read)(G_Sensor_Sample*, uint32_t, uint32_t*, G_Sensor_Capture_Info*) = G_Sensor_Capture_Read_Batch;
  int (*status)(uint64_t*, uint32_t*) = G_Sensor_Capture_Status;
  int (*stop)() = G_Sensor_Capture_Stop;
  int (*clock)(G_Sensor_Sample_Clock*) = G_Sensor_Capture_Clock;
};

class CaptureReader {
 public:
  // Each sample; false when no more are wanted for now (the rest of the
  // batch the engine gave is dropped, as a reader that has what it asked for
  // drops it).
  using SampleFn = std::function<bool(const G_Sensor_Sample&)>;
  // A run of `lost` samples from index `from_n`, told where it fell.
  using GapFn = std::function<void(uint64_t from_n, uint64_t lost)>;

  explicit CaptureReader(CaptureCalls calls = {});
  // A capture still running is stopped: the sensor gets its registers back.
  ~CaptureReader();
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  // A library result; nothing is left changed on a failure.
  int Start(uint8_t rate_code, uint8_t range_g, bool full_resolution);
  // Everything that has arrived, oldest first, each gap before the sample
  // after it. A library result: on a failure the engine has stopped itself,
  // its registers put back as far as the bus allowed.
  int Read(const SampleFn& sample, const GapFn& gap);
  // Stops the capture. Samples the engine counted lost after the last one
  // handed over go to `gap`: they lie before the end too.
  int Stop(const GapFn& gap = nullptr);

  bool Running() const { return running_; }
  double RateHz() const { return rate_hz_; }
  // The part's own rate as measured so far (the nominal one before the first read).
  double MeasuredRateHz() const { return clock_.rate_hz; }
  // Sample n's time in seconds after sample 0, on the host's monotonic
  // clock, and in seconds since 1970 UTC; by the engine's latest fit.
  double SecondsAfterFirst(uint64_t n) const;
  double UtcSeconds(uint64_t n) const;
  // The g of one count, as the last batch said (0 before the first).
  double GPerCount() const { return g_per_count_; }
  // The index the next sample will have, unless some are lost first.
  uint64_t NextN() const { return next_n_; }
  // Calls of the engine's read since the start: each costs two status reads on the bus.
  uint64_t Reads() const { return reads_; }
  // The engine's count of samples lost, and the FIFO's highest fill.
  uint64_t Lost() const;
  uint32_t HighestFill() const;

 private:
  CaptureCalls calls_;
  bool running_ = false;
  double rate_hz_ = 0;
  double g_per_count_ = 0;
  uint64_t next_n_ = 0;
  uint64_t told_lost_ = 0;
  uint64_t reads_ = 0;
  G_Sensor_Sample_Clock clock_{};
};

}  // namespace kestrane::reader
