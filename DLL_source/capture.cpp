// SPDX-License-Identifier: MIT
// The capture engine: the sensor's FIFO in stream mode, emptied by polling,
// one I2C block read of the six data bytes per entry (a shorter read would
// pop the entry and lose the rest of it).
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "piix4_smbus.h"
#include "platform.h"
#include "port_binding.h"
#include "smbus_host.h"

namespace {

using namespace kestrane::adxl345;
namespace smbus = kestrane::smbus;

constexpr int kDataBytes = 6;
constexpr uint8_t kHighestRateCode = kBwRateRateMask;
// What FIFO_STATUS counts when the FIFO is full: its 32 entries and the
// output registers.
constexpr uint32_t kFifoCapacity = kFifoDepth + 1;
// Half the FIFO: the watermark flag says it is time to read.
constexpr uint8_t kWatermark = kFifoDepth / 2;
constexpr double kUsPerSecond = 1e6;

// What a capture changes, put back by Stop in this order: measurement last.
constexpr std::array<uint8_t, 4> kBorrowed = {kRegFifoCtl, kRegDataFormat, kRegBwRate, kRegPowerCtl};

struct Capture {
  bool running = false;
  std::array<uint8_t, kBorrowed.size()> saved{};
  double rate_hz = 0;
  uint64_t started_us = 0;  // when sample 0 was made
  uint64_t next_n = 0;
  uint64_t lost = 0;
  uint32_t highest_fill = 0;
};
Capture g_capture;

bool ValidRange(uint8_t range_g) { return range_g == 2 || range_g == 4 || range_g == 8 || range_g == 16; }

int Read(uint8_t reg, uint8_t* value) { return smbus::ReadByteData(kDeviceAddress, reg, value); }
int Write(uint8_t reg, uint8_t value) { return smbus::WriteByteData(kDeviceAddress, reg, value); }

// Every register back, even after one fails; the first failure is returned.
int PutBack() {
  int first_failure = KESTRANE_OK;
  for (size_t i = 0; i < kBorrowed.size(); ++i) {
    const int result = Write(kBorrowed[i], g_capture.saved[i]);
    if (first_failure == KESTRANE_OK) first_failure = result;
  }
  g_capture.running = false;
  return first_failure;
}

int16_t Word(const uint8_t* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}

}  // namespace

extern "C" int G_Sensor_Capture_Start(uint8_t rate, uint8_t range_g, int full_resolution) {
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (g_capture.running || rate > kHighestRateCode || !ValidRange(range_g)) return KESTRANE_REFUSED;
  if ((kestrane::HostFeatures() & KESTRANE_HOST_I2C_BLOCK_READ) == 0) return KESTRANE_NO_BLOCK_READ;
  Capture capture;
  for (size_t i = 0; i < kBorrowed.size(); ++i) {
    if (const int result = Read(kBorrowed[i], &capture.saved[i]); result != KESTRANE_OK) return result;
  }
  g_capture = capture;
  g_capture.running = true;
  // Right-justified counts in the range asked for; the interrupt pins' settings stay.
  const uint8_t kept_format = g_capture.saved[1] & (kDataFormatIntInvert | kDataFormatSpi3Wire);
  const uint8_t format = kept_format | RangeCode(range_g) | (full_resolution ? kDataFormatFullRes : 0);
  // Standby while the settings change; bypass empties the FIFO; measurement
  // starts the first sample at once.
  const std::array<std::pair<uint8_t, uint8_t>, 6> steps = {{{kRegPowerCtl, 0},
                                                             {kRegBwRate, rate},
                                                             {kRegDataFormat, format},
                                                             {kRegFifoCtl, kFifoModeBypass},
                                                             {kRegFifoCtl, kFifoModeStream | kWatermark},
                                                             {kRegPowerCtl, kPowerCtlMeasure}}};
  for (const auto& [reg, value] : steps) {
    // The sensor makes sample 0 as measurement starts: its time is taken
    // just before that write.
    if (reg == kRegPowerCtl && value == kPowerCtlMeasure)
      g_capture.started_us = kestrane::platform::MonotonicUs();
    if (const int result = Write(reg, value); result != KESTRANE_OK) {
      PutBack();
      return result;
    }
  }
  g_capture.rate_hz = OutputRateHz(rate);
  return KESTRANE_OK;
}

extern "C" int G_Sensor_Capture_Read(G_Sensor_Sample* samples, uint32_t max, uint32_t* count) {
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (samples == nullptr || count == nullptr || !g_capture.running) return KESTRANE_REFUSED;
  uint8_t status = 0, sources = 0;
  int result = Read(kRegFifoStatus, &status);
  const uint64_t status_us = kestrane::platform::MonotonicUs();
  if (result == KESTRANE_OK) result = Read(kRegIntSource, &sources);
  if (result != KESTRANE_OK) {
    PutBack();
    return result;
  }
  const uint32_t entries = status & kFifoStatusEntriesMask;
  g_capture.highest_fill = std::max(g_capture.highest_fill, entries);
  const bool overran = (sources & kIntOverrun) != 0 && entries > 0;
  const uint32_t wanted = std::min(entries, max);
  // What the FIFO held when, and how many entries were taken since: it may
  // have overrun unseen only if more arrived than there was room for.
  double known_entries = entries;
  uint64_t known_us = status_us;
  uint32_t taken_since = 0;
  uint32_t moved = 0;
  for (; moved < wanted; ++moved, ++taken_since) {
    const uint64_t now_us = kestrane::platform::MonotonicUs();
    if (moved == 0 && overran) {
      // The FIFO overran, so it is full until this read takes an entry: it
      // holds the newest samples, whose newest one's index follows from the
      // time since sample 0. Those before the oldest held are lost.
      const double elapsed_s = static_cast<double>(now_us - g_capture.started_us) / kUsPerSecond;
      const auto newest = static_cast<uint64_t>(std::floor(elapsed_s * g_capture.rate_hz));
      const uint64_t oldest_held = newest + 1 >= kFifoCapacity ? newest + 1 - kFifoCapacity : 0;
      if (oldest_held > g_capture.next_n) {
        g_capture.lost += oldest_held - g_capture.next_n;
        g_capture.next_n = oldest_held;
      }
      known_entries = kFifoCapacity;
      known_us = now_us;
    }
    // Had this process been stopped meanwhile, the FIFO may have overrun, and
    // a data read clears the flag that says so: leave the rest for the next
    // call, which reads the flag first.
    const double arrived = static_cast<double>(now_us - known_us) / kUsPerSecond * g_capture.rate_hz;
    if (known_entries + arrived - taken_since > kFifoCapacity) break;
    uint8_t bytes[kDataBytes] = {};
    result = smbus::ReadI2cBlock(kDeviceAddress, kRegDataX0, bytes, kDataBytes);
    if (result != KESTRANE_OK) {
      PutBack();
      return result;
    }
    samples[moved] = {g_capture.next_n++, Word(bytes), Word(bytes + 2), Word(bytes + 4), 0};
  }
  *count = moved;
  return KESTRANE_OK;
}

extern "C" int G_Sensor_Capture_Status(uint64_t* lost, uint32_t* highest_fill) {
  if (lost == nullptr || highest_fill == nullptr) return KESTRANE_REFUSED;
  *lost = g_capture.lost;
  *highest_fill = g_capture.highest_fill;
  return KESTRANE_OK;
}

extern "C" int G_Sensor_Capture_Stop(void) {
  if (!kestrane::EnsureBound()) return KESTRANE_NOT_BOUND;
  if (!g_capture.running) return KESTRANE_REFUSED;
  return PutBack();
}
