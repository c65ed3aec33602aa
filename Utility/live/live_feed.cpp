// SPDX-License-Identifier: MIT
#include "live_feed.h"

#include <chrono>
#include <cmath>

#include "adxl345.h"
#include "piix4_smbus.h"

namespace kestrane::live {

using namespace kestrane::adxl345;

namespace {

constexpr uint8_t kRangeG = 16;
// A polled read's scale is the format polling sets; a capture's batches carry their own.
constexpr double kPolledGPerCount = 1 / CountsPerG(StreamFormat(0, kRangeG, true));
// A polled read gives the newest sample only: each must stay due for two
// ticks, so that a late tick (Windows' timer runs in 15.6 ms steps) still
// finds every sample.
constexpr double kMostPolledHz = 1000.0 / (2 * kTickMs);
// What polling changes, in the order it is put back: measurement last.
constexpr std::array<uint8_t, 3> kPolledBorrowed = {kRegDataFormat, kRegBwRate, kRegPowerCtl};

}  // namespace

LiveFeed::LiveFeed(const LibraryCalls& calls, SampleRing& ring, Drain drain)
    : calls_(calls),
      reader_({calls.capture_start, calls.capture_read, calls.capture_status, calls.capture_stop,
               calls.capture_clock}),
      ring_(ring),
      drain_(drain) {
  // Stays 0 if the call fails, and the result is tested before the bit, so an error selects
  // polling just as a missing block read does.
  uint32_t features = 0;
  const bool block_read =
      calls_.host_features(&features) == KESTRANE_OK && (features & KESTRANE_HOST_I2C_BLOCK_READ) != 0;
  kind_ = block_read ? Kind::kCapture : Kind::kPolled;
}

LiveFeed::~LiveFeed() { Stop(); }

std::vector<uint8_t> LiveFeed::Rates() const {
  // With a 20 ms tick the polling limit is 1000 / (2 * 20) = 25 Hz. The loop below ends at the
  // first code above the limit, so it relies on the rate rising with the code.
  const double most = kind_ == Kind::kCapture ? piix4::kMostLosslessCaptureHz : kMostPolledHz;
  std::vector<uint8_t> codes;
  for (uint8_t code = 0; code <= kBwRateRateMask && OutputRateHz(code) <= most; ++code) codes.push_back(code);
  return codes;
}

int LiveFeed::Start(uint8_t rate_code, double now_s) {
  // A running feed must give its registers back first: otherwise StartPolled would save polling's
  // own settings as the ones to restore.
  if (running_) Stop();
  const int result =
      kind_ == Kind::kCapture ? reader_.Start(rate_code, kRangeG, true) : StartPolled(rate_code);
  if (result != KESTRANE_OK) return result;
  running_ = true;
  rate_hz_ = OutputRateHz(rate_code);
  started_s_ = now_s;
  next_n_ = 0;
  lost_ = 0;
  newest_raw_.reset();
  if (kind_ == Kind::kCapture) {
    {
      const std::lock_guard lock(mutex_);
      // StopDrainer leaves this true, and a new DrainLoop would then end before its first read.
      // The whole block runs before the thread exists, so nothing of the last run reaches the new
      // one.
      stopping_ = false;
      arrived_.clear();
      drain_result_ = KESTRANE_OK;
      capture_lost_ = 0;
      measured_hz_ = reader_.MeasuredRateHz();
    }
    if (drain_ == Drain::kOwnThread) drainer_ = std::thread([this] { DrainLoop(); });
  }
  return KESTRANE_OK;
}

double LiveFeed::MeasuredRateHz() const {
  if (kind_ != Kind::kCapture) return rate_hz_;
  const std::lock_guard lock(mutex_);
  return measured_hz_;
}

uint64_t LiveFeed::Lost() const {
  // Polling counts on the caller's thread alone and needs no lock; the capture's count is written
  // by the drainer.
  if (kind_ != Kind::kCapture) return lost_;
  const std::lock_guard lock(mutex_);
  return capture_lost_;
}

void LiveFeed::DrainLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The mutex is free during the bus read, so PollCapture never waits for a transaction to
    // collect arrivals.
    lock.unlock();
    const int result = DrainOnce();
    lock.lock();
    if (result != KESTRANE_OK) {
      drain_result_ = result;
      return;
    }
    // The predicate covers a stop requested during the drain, whose notification came before this
    // wait and would otherwise cost a full period.
    wake_.wait_for(lock, std::chrono::milliseconds(kDrainMs), [this] { return stopping_; });
  }
}

// Samples and lost runs gather in one local list in the order the reader reports them, then join
// `arrived_` under the lock. This happens even when the read fails, so what came before the
// failure is kept.
int LiveFeed::DrainOnce() {
  std::vector<Arrival> got;
  const int result = reader_.Read(
      [&](const G_Sensor_Sample& s) {
        got.push_back({{s.x, s.y, s.z}, reader_.GPerCount(), 0});
        return true;
      },
      [&](uint64_t /*from_n*/, uint64_t lost) {
        got.push_back({{}, 0, lost});
      });
  const std::lock_guard lock(mutex_);
  arrived_.insert(arrived_.end(), got.begin(), got.end());
  capture_lost_ = reader_.Lost();
  measured_hz_ = reader_.MeasuredRateHz();
  return result;
}

void LiveFeed::StopDrainer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // Joined with the mutex released, since DrainLoop must take it again to see `stopping_`. There
  // is no thread to join when Poll drains.
  if (drainer_.joinable()) drainer_.join();
}

int LiveFeed::StartPolled(uint8_t rate_code) {
  // All three registers are read before the first write, so a failure here has changed nothing.
  // `saved_` follows the order of kPolledBorrowed, which makes `saved_[0]` DATA_FORMAT below.
  for (size_t i = 0; i < kPolledBorrowed.size(); ++i) {
    if (const int result = calls_.read(kPolledBorrowed[i], &saved_[i]); result != KESTRANE_OK) return result;
  }
  // As a capture sets up, the FIFO left as it is.
  for (const auto& [reg, value] :
       StreamSetupSteps(rate_code, StreamFormat(saved_[0], kRangeG, true), std::nullopt)) {
    if (const int result = calls_.write(reg, value); result != KESTRANE_OK) {
      StopPolled();
      return result;
    }
  }
  return KESTRANE_OK;
}

int LiveFeed::Poll(double now_s) {
  if (!running_) return KESTRANE_OK;
  const int result = kind_ == Kind::kCapture ? PollCapture() : PollPolled(now_s);
  if (result != KESTRANE_OK) {
    // The engine put its registers back itself; polling's go back here.
    if (kind_ == Kind::kPolled) StopPolled();
    running_ = false;
  }
  return result;
}

int LiveFeed::PollCapture() {
  if (drain_ == Drain::kInPoll) {
    const int result = DrainOnce();
    const std::lock_guard lock(mutex_);
    if (result != KESTRANE_OK) drain_result_ = result;
  }
  std::vector<Arrival> got;
  int result = KESTRANE_OK;
  {
    const std::lock_guard lock(mutex_);
    got.swap(arrived_);
    result = drain_result_;
  }
  // Delivered before the result is acted on, so samples that preceded a failure still reach the
  // ring.
  for (const Arrival& arrival : got) {
    if (arrival.lost > 0) {
      ring_.PushLost(arrival.lost);
    } else {
      Deliver(arrival.raw, arrival.g_per_count);
    }
  }
  // A failed read ended the drainer; the engine put its registers back itself.
  if (result != KESTRANE_OK) StopDrainer();
  return result;
}

int LiveFeed::PollPolled(double now_s) {
  // At 25 Hz, 0.13 s after the start gives floor(3.25) = 3. If `next_n_` is 2, sample 2 counts as
  // lost, the read stands for sample 3 and `next_n_` becomes 4. The comparison is made in double,
  // so a time before the start returns early instead of being cast to unsigned.
  const double due = std::floor((now_s - started_s_) * rate_hz_);
  if (due < static_cast<double>(next_n_)) return KESTRANE_OK;
  // Samples whose time passed unread are lost: a read now gives the newest only.
  const auto newest = static_cast<uint64_t>(due);
  if (newest > next_n_) {
    lost_ += newest - next_n_;
    ring_.PushLost(newest - next_n_);
  }
  next_n_ = newest + 1;
  std::array<int16_t, 3> raw{};
  if (const int result = calls_.xyz_axes(&raw[0], &raw[1], &raw[2]); result != KESTRANE_OK) return result;
  Deliver(raw, kPolledGPerCount);
  return KESTRANE_OK;
}

void LiveFeed::Deliver(const std::array<int16_t, 3>& raw, double g_per_count) {
  newest_raw_ = raw;
  ring_.Push({raw[0] * g_per_count, raw[1] * g_per_count, raw[2] * g_per_count});
}

int LiveFeed::Stop() {
  if (!running_) return KESTRANE_OK;
  running_ = false;
  if (kind_ != Kind::kCapture) return StopPolled();
  // The drainer has to be finished before the reader is stopped, as both use `reader_`. Arrivals
  // not yet polled stay out of the ring, and the next Start clears them.
  StopDrainer();
  return reader_.Stop();
}

int LiveFeed::StopPolled() {
  int first_failure = KESTRANE_OK;
  for (size_t i = 0; i < kPolledBorrowed.size(); ++i) {
    const int result = calls_.write(kPolledBorrowed[i], saved_[i]);
    if (first_failure == KESTRANE_OK) first_failure = result;
  }
  return first_failure;
}

}  // namespace kestrane::live
