// SPDX-License-Identifier: MIT
// A soak through the real loaded libraries on the simulated sensor (instant
// timing): a long run of mixed reads, writes of every writable register with
// random values, axis reads and re-initialisation, each result checked.
//   soak [OPERATIONS]   (default 1000000)
// Prints operations, errors, operations/s and resident memory at start and
// end; exits 1 when anything did not hold. It always runs on a simulated
// sensor of its own.
#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"

namespace {

using namespace kestrane::adxl345;
using Clock = std::chrono::steady_clock;

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// What the sensor must hold: the last value written to each register, and
// when the settings that shape the axis words last changed.
struct Expected {
  std::array<uint8_t, 256> regs{};
  Clock::time_point settled_from;
  void PowerOn() {
    for (int reg = 0; reg < 256; ++reg) regs[reg] = ResetValue(static_cast<uint8_t>(reg));
    settled_from = Clock::now();
  }
};

// A word is only checked once its sample surely came after the last change of
// format, rate, power or FIFO mode, and straight from the output registers.
bool AxisCheckable(const Expected& e) {
  if (!(e.regs[kRegPowerCtl] & kPowerCtlMeasure) ||
      (e.regs[kRegFifoCtl] & kFifoModeMask) != kFifoModeBypass) {
    return false;
  }
  const double period_s = 1.0 / OutputRateHz(e.regs[kRegBwRate]);
  return std::chrono::duration<double>(Clock::now() - e.settled_from).count() > 2 * period_s;
}

// The words DATA_FORMAT allows: right-justified within its width, or
// left-justified with the bits below the width clear.
bool WordFits(int16_t word, uint8_t data_format) {
  const int range = data_format & kDataFormatRangeMask;
  const int width = (data_format & kDataFormatFullRes) ? 10 + range : 10;
  if (data_format & kDataFormatJustify)
    return (static_cast<uint16_t>(word) & ((1u << (16 - width)) - 1)) == 0;
  return word >= -(1 << (width - 1)) && word < (1 << (width - 1));
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t operations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  // The checks expect a sensor that only this run writes, fresh at power-on;
  // the user's shared sensor is neither, and must not be scrambled by it.
  setenv("KESTRANE_SIM_DEVICE", "private", 1);
  std::mt19937_64 rng(345);
  // The registers that shape the axis words get new random values at the
  // start of each phase, so that some phases run long enough at their rate
  // for the words to be checked; the others are written at any time.
  const uint8_t shaping[] = {kRegDataFormat, kRegBwRate, kRegPowerCtl, kRegFifoCtl};
  constexpr auto kPhase = std::chrono::milliseconds(20);
  uint64_t phases = 0;
  auto phase_start = Clock::now() - kPhase;
  std::vector<uint8_t> writable;
  for (const Register& reg : kRegisters) {
    if (reg.access == Access::kReadWrite &&
        std::find(std::begin(shaping), std::end(shaping), reg.address) == std::end(shaping)) {
      writable.push_back(reg.address);
    }
  }

  uint64_t errors = 0, axis_checks = 0;
  auto fail = [&](const char* what, long a, long b) {
    if (++errors <= 10) std::fprintf(stderr, "soak: %s (%ld, %ld)\n", what, a, b);
  };

  Expected expected;
  expected.PowerOn();
  const long rss_start = ResidentKiB();
  const auto start = Clock::now();
  for (uint64_t n = 0; n < operations; ++n) {
    if (n % 64 == 0 && Clock::now() - phase_start >= kPhase) {
      phase_start = Clock::now();
      // Every other phase measures fast, straight to the output registers.
      const bool measured = phases++ % 2 == 0;
      for (const uint8_t reg : shaping) {
        auto value = static_cast<uint8_t>(rng());
        if (measured && reg == kRegBwRate)
          value = static_cast<uint8_t>(0x0C | (value & 0x13));  // 400-3200 Hz
        if (measured && reg == kRegPowerCtl) value |= kPowerCtlMeasure;
        if (measured && reg == kRegFifoCtl) value &= static_cast<uint8_t>(~kFifoModeMask);
        if (G_Sensor_Write(reg, value) != KESTRANE_OK) fail("write failed", reg, value);
        expected.regs[reg] = value;
      }
      expected.settled_from = Clock::now();
    }
    const unsigned kind = rng() % 10000;
    if (kind < 4000) {  // read any address
      const auto reg = static_cast<uint8_t>(rng());
      uint8_t value = 0x5A;
      const int result = G_Sensor_Read(reg, &value);
      const Access access = AccessOf(reg);
      if (access == Access::kReserved) {
        if (result != KESTRANE_REFUSED || value != 0x5A) fail("reserved read not refused", reg, result);
      } else if (result != KESTRANE_OK) {
        fail("read failed", reg, result);
      } else if ((access == Access::kReadWrite || reg == kRegDevId || access == Access::kUnmapped) &&
                 value != expected.regs[reg]) {
        fail("read differs from what was written", reg, value);
      }
    } else if (kind < 7500) {  // write a writable register
      const uint8_t reg = writable[rng() % writable.size()];
      const auto value = static_cast<uint8_t>(rng());
      if (G_Sensor_Write(reg, value) != KESTRANE_OK) fail("write failed", reg, value);
      expected.regs[reg] = value;
    } else if (kind < 9990) {  // an axis
      int16_t word = 0x1234;
      const bool checkable = AxisCheckable(expected);
      const int result = (kind % 3 == 0)   ? G_Sensor_X_Axis(&word)
                         : (kind % 3 == 1) ? G_Sensor_Y_Axis(&word)
                                           : G_Sensor_Z_Axis(&word);
      if (result != KESTRANE_OK) fail("axis read failed", kind, result);
      if (checkable) {
        ++axis_checks;
        if (!WordFits(word, expected.regs[kRegDataFormat]))
          fail("axis word outside DATA_FORMAT", word, expected.regs[kRegDataFormat]);
      }
    } else if (kind < 9999) {  // measurement again
      if (InitAccelerometer() != KESTRANE_OK) fail("InitAccelerometer failed", 0, 0);
      if (!(expected.regs[kRegPowerCtl] & kPowerCtlMeasure)) expected.settled_from = Clock::now();
      expected.regs[kRegPowerCtl] = kPowerCtlMeasure;
    } else {  // release and bind again: a fresh simulated sensor
      Library_Release();
      if (Library_Initial() != KESTRANE_OK) fail("Library_Initial failed", 0, 0);
      expected.PowerOn();
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Library_Release();
  const long rss_end = ResidentKiB();

  std::printf("operations %" PRIu64 ", errors %" PRIu64
              ", %.0f operations/s, resident memory %ld KiB at start, "
              "%ld KiB at end (%" PRIu64 " axis words checked against DATA_FORMAT)\n",
              operations, errors, static_cast<double>(operations) / seconds, rss_start, rss_end, axis_checks);
  return errors == 0 ? 0 : 1;
}
