// SPDX-License-Identifier: MIT
#include "capture_reader.h"

#include <algorithm>

#include "adxl345.h"

namespace kestrane::reader {

using namespace kestrane::adxl345;

namespace {

// Samples moved per call of the engine's read: a few FIFOs' worth.
constexpr uint32_t kBatch = 64;

}  // namespace

CaptureReader::CaptureReader(CaptureCalls calls) : calls_(calls) {}

CaptureReader::~CaptureReader() {
  if (running_) calls_.stop();
}

int CaptureReader::Start(uint8_t rate_code, uint8_t range_g, bool full_resolution) {
  if (running_) Stop();
  const int result = calls_.start(rate_code, range_g, full_resolution ? 1 : 0);
  if (result != KESTRANE_OK) return result;
  running_ = true;
  rate_hz_ = OutputRateHz(rate_code);
  g_per_count_ = 0;
  next_n_ = 0;
  told_lost_ = 0;
  reads_ = 0;
  // Until the engine has counted the FIFO: sample 0 now, at the nominal rate.
  clock_ = {0, 0, 0, rate_hz_, rate_hz_};
  calls_.clock(&clock_);
  return KESTRANE_OK;
}

int CaptureReader::Read(const SampleFn& sample, const GapFn& gap) {
  if (!running_) return KESTRANE_REFUSED;
  G_Sensor_Sample batch[kBatch];
  uint32_t count = 0;
  do {
    G_Sensor_Capture_Info info{};
    const int result = calls_.read(batch, kBatch, &count, &info);
    ++reads_;
    if (result != KESTRANE_OK) {
      running_ = false;
      return result;
    }
    if (count > 0) g_per_count_ = info.g_per_count;
    calls_.clock(&clock_);
    for (uint32_t i = 0; i < count; ++i) {
      const G_Sensor_Sample& s = batch[i];
      if (s.n > next_n_) {
        gap(next_n_, s.n - next_n_);
        told_lost_ += s.n - next_n_;
      }
      next_n_ = s.n + 1;
      if (!sample(s)) return KESTRANE_OK;
    }
  } while (count == kBatch);
  return KESTRANE_OK;
}

int CaptureReader::Stop(const GapFn& gap) {
  if (!running_) return KESTRANE_OK;
  const uint64_t lost = Lost();
  running_ = false;
  const int result = calls_.stop();
  if (gap && lost > told_lost_) {
    gap(next_n_, lost - told_lost_);
    next_n_ += lost - told_lost_;
    told_lost_ = lost;
  }
  return result;
}

double CaptureReader::SecondsAfterFirst(uint64_t n) const { return static_cast<double>(n) / clock_.rate_hz; }

double CaptureReader::UtcSeconds(uint64_t n) const {
  return clock_.utc_s + (static_cast<double>(n) - static_cast<double>(clock_.n)) / clock_.rate_hz;
}

uint64_t CaptureReader::Lost() const {
  // Every index the engine skipped it counted lost, so its count is never
  // below what was told; a stand-in engine may not count at all.
  uint64_t lost = 0;
  uint32_t highest = 0;
  calls_.status(&lost, &highest);
  return std::max(lost, told_lost_);
}

uint32_t CaptureReader::HighestFill() const {
  uint64_t lost = 0;
  uint32_t highest = 0;
  return calls_.status(&lost, &highest) == KESTRANE_OK ? highest : 0;
}

}  // namespace kestrane::reader
