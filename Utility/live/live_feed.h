// SPDX-License-Identifier: MIT
// Where the live view's samples come from: the library's capture engine,
// lossless through the sensor's FIFO, where the controller has the I2C block
// read; elsewhere coherent reads polled on the window's timer. Either way in
// full resolution at +-16 g, so that no motion clips, and with what it
// changed put back when it stops.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "capture_reader.h"
#include "library_calls.h"
#include "sample_ring.h"

namespace kestrane::live {

// The window's timer: it polls the feed and redraws.
inline constexpr int kTickMs = 20;
// How often a capture's FIFO is drained: at 800 Hz the FIFO holds 40 ms.
inline constexpr int kDrainMs = 10;

// Where a capture's FIFO is drained: on a thread of the feed's own, so that
// no paint, however slow, delays a drain (one on the window's thread lost 13 %
// at 800 Hz under Wine); or in Poll, for a test that scripts the library.
enum class Drain { kOwnThread, kInPoll };

class LiveFeed {
 public:
  enum class Kind { kCapture, kPolled };

  // Asks the controller what it can do; a feed that cannot tell polls.
  LiveFeed(const LibraryCalls& calls, SampleRing& ring, Drain drain = Drain::kOwnThread);
  ~LiveFeed();
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  Kind GetKind() const { return kind_; }
  // The rates offered, as BW_RATE codes, slowest first: what the bus carries
  // without loss when capturing; when polling, what one read a tick keeps up with.
  std::vector<uint8_t> Rates() const;

  // Sets the sensor up and starts; `now_s` is the time of sample 0. A
  // library result: KESTRANE_OK, or the failure (nothing is left changed).
  int Start(uint8_t rate_code, double now_s);
  // Moves what has arrived into the ring, a lost run as NaN in its place.
  // A failed transaction stops the feed (what it changed put back as far as
  // the bus allows) and is returned.
  int Poll(double now_s);
  // Puts back what Start changed, every register tried; the first failure.
  int Stop();

  bool Running() const { return running_; }
  double RateHz() const { return rate_hz_; }
  // The part's own rate as the capture measures it; the nominal one when polling.
  double MeasuredRateHz() const;
  uint64_t Lost() const;
  // The newest sample's raw counts, as the data registers held them.
  std::optional<std::array<int16_t, 3>> NewestRaw() const { return newest_raw_; }

 private:
  // What one drain brought: a sample's counts and scale, or a lost run.
  struct Arrival {
    std::array<int16_t, 3> raw{};
    double g_per_count = 0;
    uint64_t lost = 0;
  };

  int StartPolled(uint8_t rate_code);
  void DrainLoop();
  // One read of the capture into `arrived_`; the reader is this thread's alone meanwhile.
  int DrainOnce();
  void StopDrainer();
  int PollCapture();
  int PollPolled(double now_s);
  int StopPolled();
  void Deliver(const std::array<int16_t, 3>& raw, double g_per_count);

  LibraryCalls calls_;
  reader::CaptureReader reader_;
  SampleRing& ring_;
  Kind kind_;
  Drain drain_;

  // Between the drainer and the window's thread.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Arrival> arrived_;
  int drain_result_ = KESTRANE_OK;
  uint64_t capture_lost_ = 0;
  double measured_hz_ = 0;
  std::thread drainer_;

  bool running_ = false;
  double rate_hz_ = 0;
  double started_s_ = 0;
  uint64_t next_n_ = 0;  // polling's
  uint64_t lost_ = 0;    // polling's
  std::optional<std::array<int16_t, 3>> newest_raw_;
  // What polling changed: BW_RATE, DATA_FORMAT and POWER_CTL as they were.
  std::array<uint8_t, 3> saved_{};
};

}  // namespace kestrane::live
