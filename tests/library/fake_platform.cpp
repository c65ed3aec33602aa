// SPDX-License-Identifier: MIT
#include "fake_platform.h"

#include <cstdio>

#include "piix4_smbus.h"
#include "platform.h"
#include "port_binding.h"

using namespace kestrane::piix4;

namespace fake {
namespace {

Board g_board;
int g_module_token = 0;

uint16_t IdealStatus(const Board& board) {
  if (board.killed) return kHostStatusFailed;
  return board.started_at ? kHostStatusComplete : 0;
}

void FakeOut32(uint16_t port, uint16_t value) {
  g_board.log.push_back(W(port, value));
  if (port == kHostControlPort) {
    if (value & kHostControlStart) {
      g_board.started_at = g_board.now;
      g_board.killed = false;
    }
    if (value & kHostControlKill) {
      g_board.started_at.reset();
      g_board.killed = true;
    }
  }
}

uint16_t FakeInp32(uint16_t port) {
  uint16_t value = 0xFF;
  if (port == kHostStatusPort) {
    g_board.now += g_board.ms_per_status_read;
    value = g_board.status(g_board);
  } else if (port == kHostData0Port) {
    value = g_board.data0;
  } else if (port == kHostData1Port) {
    value = g_board.data1;
  } else if (port == kBlockDataPort) {
    value = g_board.block_data;
  }
  g_board.log.push_back(R(port, value));
  return value;
}

int FakeIsDriverOpen() {
  ++g_board.open_queries;
  return g_board.driver_open ? 1 : 0;
}

int FakeOpenFailure(char* why, uint32_t why_size) {
  if (g_board.driver_open) return 0;
  std::snprintf(why, why_size, "%s", g_board.open_failure->c_str());
  return 1;
}
int FakeIsXP64Bit() { return 1; }

int FakeHostFeatures(uint32_t* features, char* /*why*/, uint32_t /*why_size*/) {
  *features = *g_board.host_features;
  return 1;
}

}  // namespace

Board& TheBoard() { return g_board; }

void ResetBoard() {
  g_board = Board{};
  g_board.status = IdealStatus;
}

}  // namespace fake

namespace kestrane::platform {

ModuleHandle LoadModule(const char* name) {
  if (std::string(name) != kestrane::kPortDriverName) return nullptr;
  ++fake::g_board.loads;
  if (fake::g_board.load_fails) return nullptr;
  ++fake::g_board.live_references;
  return &fake::g_module_token;
}

void* ResolveSymbol(ModuleHandle module, const char* name) {
  if (module != &fake::g_module_token || fake::g_board.missing_symbols.count(name)) return nullptr;
  const std::string symbol = name;
  if (symbol == "Out32") return reinterpret_cast<void*>(&fake::FakeOut32);
  if (symbol == "Inp32") return reinterpret_cast<void*>(&fake::FakeInp32);
  if (symbol == "IsInpOutDriverOpen") return reinterpret_cast<void*>(&fake::FakeIsDriverOpen);
  if (symbol == "IsXP64Bit") return reinterpret_cast<void*>(&fake::FakeIsXP64Bit);
  if (symbol == "KestraneOpenFailure" && fake::g_board.open_failure) {
    return reinterpret_cast<void*>(&fake::FakeOpenFailure);
  }
  if (symbol == "KestraneHostFeatures" && fake::g_board.host_features) {
    return reinterpret_cast<void*>(&fake::FakeHostFeatures);
  }
  return nullptr;
}

void UnloadModule(ModuleHandle module) {
  if (module == &fake::g_module_token) --fake::g_board.live_references;
}

uint32_t TickMs() { return fake::g_board.now; }

uint64_t MonotonicUs() { return uint64_t{fake::g_board.now} * 1000u; }

// A wall clock a while after 1970, moving with the tick.
int64_t WallClockUs() { return 1'700'000'000'000'000 + static_cast<int64_t>(MonotonicUs()); }

void Pause() { ++fake::g_board.pauses; }

bool SleepUntilUs(uint64_t deadline_us) {
  fake::g_board.sleeps_us.push_back(static_cast<int64_t>(deadline_us) - static_cast<int64_t>(MonotonicUs()));
  return true;
}

// The fake's sleeps are exact already.
FineSleeps::FineSleeps() = default;
FineSleeps::~FineSleeps() = default;

}  // namespace kestrane::platform
