// SPDX-License-Identifier: MIT
// Cost of single-register and axis reads through the real loaded libraries.
// Run once with KESTRANE_SIM_TIMING=instant (the library's and driver's own
// overhead) and once with bus (the modelled 100 kHz SMBus time included); the
// counter "x_bus_time" is the measured time as a multiple of the modelled bus
// time of the same transaction.
#include <benchmark/benchmark.h>

#include "Kestrane_Gsensor.h"
#include "host_controller.h"
#include "piix4_smbus.h"

namespace {

using kestrane::driver::TransactionBits;
using namespace kestrane::piix4;

constexpr double kBitTimeNs = 10'000;  // 100 kHz

double BusSeconds(uint8_t protocol) {
  return static_cast<double>(TransactionBits(protocol, true, true)) * kBitTimeNs / 1e9;
}

void SetBusRatio(benchmark::State& state, uint8_t protocol) {
  state.counters["x_bus_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * BusSeconds(protocol),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_G_Sensor_Read(benchmark::State& state) {
  if (InitAccelerometer() != KESTRANE_OK) state.SkipWithError("sensor not available");
  uint8_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(G_Sensor_Read(45, &value));
  }
  SetBusRatio(state, kProtocolByteData);
}
BENCHMARK(BM_G_Sensor_Read)->UseRealTime();

void BM_G_Sensor_X_Axis(benchmark::State& state) {
  if (InitAccelerometer() != KESTRANE_OK) state.SkipWithError("sensor not available");
  int16_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(G_Sensor_X_Axis(&value));
  }
  SetBusRatio(state, kProtocolWordData);
}
BENCHMARK(BM_G_Sensor_X_Axis)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
