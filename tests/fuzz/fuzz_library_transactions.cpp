// SPDX-License-Identifier: MIT
// The library's transaction sequences against a driver whose port reads are
// hostile: any value, busy for ever, error bits, a clock that jumps. Every
// call must end within the sum of its waits, return a documented result and
// leave its output untouched unless it succeeded.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Kestrane_Gsensor.h"
#include "piix4_smbus.h"
#include "platform.h"

namespace {

// Input bytes, then a controller that stays busy and a clock that moves 1 ms.
struct Hostile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t now = 0;
  uint8_t Next(uint8_t when_exhausted) {
    if (size == 0) return when_exhausted;
    --size;
    return *data++;
  }
};
Hostile g_hostile;
int g_token;

void Out32(uint16_t, uint16_t) {}
uint16_t Inp32(uint16_t) { return g_hostile.Next(kestrane::piix4::kHostStatusBusy); }
int IsOpen() { return g_hostile.Next(1) % 8 != 0; }
int Is64() { return 1; }

// Idle, transaction, KILL and completion waits, each overshot by at most one
// clock step of 255 ms.
constexpr uint32_t kLongestCallMs = kestrane::piix4::kIdleTimeoutMs + kestrane::piix4::kTransactionTimeoutMs +
                                    kestrane::piix4::kKillTimeoutMs + kestrane::piix4::kCompletionWaitMs +
                                    4 * 256;

void Check(bool rule) {
  if (!rule) std::abort();
}

bool Documented(int result) { return result >= KESTRANE_BUS_ERROR && result <= KESTRANE_OK; }

}  // namespace

namespace kestrane::platform {
ModuleHandle LoadModule(const char*) { return g_hostile.Next(1) % 16 != 0 ? &g_token : nullptr; }
void* ResolveSymbol(ModuleHandle, const char* name) {
  const std::string_view symbol = name;
  if (symbol == "Out32") return reinterpret_cast<void*>(&Out32);
  if (symbol == "Inp32") return reinterpret_cast<void*>(&Inp32);
  if (symbol == "IsInpOutDriverOpen") return reinterpret_cast<void*>(&IsOpen);
  if (symbol == "IsXP64Bit") return reinterpret_cast<void*>(&Is64);
  return nullptr;  // a third-party driver: nothing of ours
}
void UnloadModule(ModuleHandle) {}
uint32_t TickMs() { return g_hostile.now += g_hostile.Next(1); }
// The capture's clock, on the same hostile milliseconds.
uint64_t MonotonicUs() { return uint64_t{g_hostile.now} * 1000u; }
int64_t WallClockUs() { return static_cast<int64_t>(MonotonicUs()); }
void Pause() {}
bool SleepUntilUs(uint64_t /*deadline_us*/) { return true; }
FineSleeps::FineSleeps() = default;
FineSleeps::~FineSleeps() = default;
}  // namespace kestrane::platform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_hostile = Hostile{data, size, static_cast<uint32_t>(size * 2654435761u)};  // any start, wraps too
  Library_Release();
  for (int calls = 0; calls < 8 && g_hostile.size > 0; ++calls) {
    const uint8_t choice = g_hostile.Next(0);
    const uint8_t reg = g_hostile.Next(0);
    const uint32_t start = g_hostile.now;
    uint8_t byte = 0xA5;
    int16_t word = 0x1234;
    int result = KESTRANE_OK;
    switch (choice % 6) {
      case 0:
        result = InitAccelerometer();
        break;
      case 1:
        result = G_Sensor_Read(reg, &byte);
        break;
      case 2:
        result = G_Sensor_Write(reg, choice);
        break;
      case 3:
        result = G_Sensor_X_Axis(&word);
        break;
      case 4:
        result = Library_Initial();
        break;
      default:
        Library_Release();
        break;
    }
    Check(Documented(result));
    Check(static_cast<uint32_t>(g_hostile.now - start) <= kLongestCallMs);
    if (result != KESTRANE_OK) Check(byte == 0xA5 && word == 0x1234);
  }
  return 0;
}
