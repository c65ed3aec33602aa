// SPDX-License-Identifier: MIT
#include "model_platform.h"

#include <array>
#include <memory>
#include <string>

#include "Kestrane_Gsensor.h"
#include "fake_clock.h"
#include "host_block.h"
#include "piix4_smbus.h"
#include "platform.h"
#include "port_binding.h"

using namespace kestrane::driver;

namespace {

struct Board {
  FakeClock clock;
  std::unique_ptr<Adxl345Model> sensor;
  std::unique_ptr<SimulatedBus> bus;
  std::unique_ptr<HostBlockBackend> block;
};
Board g_board;
double g_host_clock_rate = 1;
int64_t g_wall_step_us = 0;
int g_module_token = 0;
// Transactions started, by the command byte (the register) they were started with.
std::array<uint64_t, 256> g_started{};
uint8_t g_command = 0;

void Out32(uint16_t port, uint16_t value) {
  using namespace kestrane::piix4;
  if (port == kHostCommandPort) g_command = static_cast<uint8_t>(value);
  if (port == kHostControlPort && (value & kHostControlStart) != 0) ++g_started[g_command];
  g_board.block->Out(port, static_cast<uint8_t>(value));
}
uint16_t Inp32(uint16_t port) { return g_board.block->In(port); }
int IsDriverOpen() { return 1; }
int IsXP64Bit() { return 1; }
int DriverHostFeatures(uint32_t* features, char* /*why*/, uint32_t /*size*/) {
  std::string why;
  return g_board.block->HostFeatures(features, &why) ? 1 : 0;
}

}  // namespace

namespace model_platform {

void Reset(const HostOptions& options, const Motion& motion) {
  Library_Release();
  g_host_clock_rate = 1;
  g_wall_step_us = 0;
  g_started = {};
  g_board.block.reset();
  g_board.bus.reset();
  g_board.sensor = std::make_unique<Adxl345Model>(g_board.clock);
  g_board.sensor->SetMotion(motion);
  g_board.bus = std::make_unique<SimulatedBus>(*g_board.sensor, true);
  g_board.block = std::make_unique<HostBlockBackend>(
      nullptr, std::make_unique<HostController>(*g_board.bus, g_board.clock, options), "model");
}

void AdvanceMs(uint64_t ms) { g_board.clock.AdvanceUs(ms * 1000); }
void AdvanceUs(uint64_t us) { g_board.clock.AdvanceUs(us); }
uint64_t NowUs() { return g_board.clock.NowNs() / 1000; }
void StepWallClock(int64_t us) { g_wall_step_us += us; }

void SetHostClockRate(double rate) { g_host_clock_rate = rate; }

uint64_t TransactionsOn(uint8_t reg) { return g_started[reg]; }

uint8_t ReadPort(uint16_t port) { return static_cast<uint8_t>(Inp32(port)); }
void WritePort(uint16_t port, uint8_t value) { Out32(port, value); }

Adxl345Model& Sensor() { return *g_board.sensor; }

void SetSensorPresent(bool present) {
  g_board.bus = std::make_unique<SimulatedBus>(*g_board.sensor, present);
  HostOptions options;
  options.bit_time_ns = 0;
  g_board.block = std::make_unique<HostBlockBackend>(
      nullptr, std::make_unique<HostController>(*g_board.bus, g_board.clock, options), "model");
}

}  // namespace model_platform

namespace kestrane::platform {

ModuleHandle LoadModule(const char* name) {
  return std::string(name) == kestrane::kPortDriverName ? &g_module_token : nullptr;
}

void* ResolveSymbol(ModuleHandle /*module*/, const char* name) {
  const std::string symbol = name;
  if (symbol == "Out32") return reinterpret_cast<void*>(&Out32);
  if (symbol == "Inp32") return reinterpret_cast<void*>(&Inp32);
  if (symbol == "IsInpOutDriverOpen") return reinterpret_cast<void*>(&IsDriverOpen);
  if (symbol == "IsXP64Bit") return reinterpret_cast<void*>(&IsXP64Bit);
  if (symbol == "KestraneHostFeatures") return reinterpret_cast<void*>(&DriverHostFeatures);
  return nullptr;
}

void UnloadModule(ModuleHandle /*module*/) {}

// The library's millisecond tick is the board's clock.
uint32_t TickMs() { return static_cast<uint32_t>(g_board.clock.NowNs() / 1'000'000); }

uint64_t MonotonicUs() {
  return static_cast<uint64_t>(static_cast<double>(g_board.clock.NowNs() / 1000u) * g_host_clock_rate);
}

int64_t WallClockUs() { return 1'700'000'000'000'000 + static_cast<int64_t>(MonotonicUs()) + g_wall_step_us; }

// A wait that outlasts a normal transaction moves the clock on.
void Pause() { g_board.clock.AdvanceUs(1000); }

// The board's bus is instant, so a sleep through the bus time it would take
// on a real one takes none: time moves as the test moves it.
bool SleepUntilUs(uint64_t /*deadline_us*/) { return true; }

FineSleeps::FineSleeps() = default;
FineSleeps::~FineSleeps() = default;

}  // namespace kestrane::platform
