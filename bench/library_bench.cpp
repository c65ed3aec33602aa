// SPDX-License-Identifier: MIT
// Cost of single-register and axis reads through the real loaded libraries.
// Run once with KESTRANE_SIM_TIMING=instant (the library's and driver's own
// overhead) and once with bus (the modelled 100 kHz SMBus time included); the
// counter "x_bus_time" is the measured time as a multiple of the modelled bus
// time of the same transaction.
#include <benchmark/benchmark.h>

#include "Kestrane_Gsensor.h"
#include "piix4_smbus.h"

namespace {

using namespace kestrane::piix4;

constexpr auto kBitTimeNs = static_cast<double>(kestrane::piix4::kBitTimeNs);

double BusSeconds(uint8_t protocol) {
  return static_cast<double>(TransactionBits(protocol, true, true)) * kBitTimeNs / 1e9;
}

// An I2C block read of the six data bytes.
double BlockReadSeconds() {
  constexpr int kDataBytes = 6;
  return static_cast<double>(BlockReadBits(kDataBytes)) * kBitTimeNs / 1e9;
}

void SetBusRatio(benchmark::State& state, double bus_seconds) {
  state.counters["x_bus_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * bus_seconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_G_Sensor_Read(benchmark::State& state) {
  if (InitAccelerometer() != KESTRANE_OK) state.SkipWithError("sensor not available");
  uint8_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(G_Sensor_Read(45, &value));
  }
  SetBusRatio(state, BusSeconds(kProtocolByteData));
}
BENCHMARK(BM_G_Sensor_Read)->UseRealTime();

void BM_G_Sensor_X_Axis(benchmark::State& state) {
  if (InitAccelerometer() != KESTRANE_OK) state.SkipWithError("sensor not available");
  int16_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(G_Sensor_X_Axis(&value));
  }
  SetBusRatio(state, BusSeconds(kProtocolWordData));
}
BENCHMARK(BM_G_Sensor_X_Axis)->UseRealTime();

// One coherent sample: one I2C block read on the ICH kind (the default).
void BM_G_Sensor_XYZ_Axes(benchmark::State& state) {
  uint32_t features = 0;
  if (InitAccelerometer() != KESTRANE_OK || Get_Host_Features(&features) != KESTRANE_OK ||
      (features & KESTRANE_HOST_I2C_BLOCK_READ) == 0) {
    state.SkipWithError("no sensor behind a controller with the I2C block read");
  }
  int16_t x = 0, y = 0, z = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(G_Sensor_XYZ_Axes(&x, &y, &z));
  }
  SetBusRatio(state, BlockReadSeconds());
}
BENCHMARK(BM_G_Sensor_XYZ_Axes)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
