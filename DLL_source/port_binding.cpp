// SPDX-License-Identifier: MIT
#include "port_binding.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Kestrane_Gsensor.h"
#include "bus_wait.h"
#include "daemon_route.h"
#include "platform.h"
#include "port_driver_file.h"
#include "route.h"
#include "shared_bus_lock.h"

namespace kestrane {
namespace {

using Out32Fn = void (*)(uint16_t port, uint16_t value);
using Inp32Fn = uint16_t (*)(uint16_t port);
using IsDriverOpenFn = int (*)();
using IsXP64BitFn = int (*)();
using HostFeaturesFn = int (*)(uint32_t* features, char* why, uint32_t why_size);
using OpenFailureFn = int (*)(char* why, uint32_t why_size);

// One binding per process, used by one thread at a time (TakeTurn).
struct Binding {
  platform::ModuleHandle module = nullptr;
  Out32Fn out32 = nullptr;
  Inp32Fn inp32 = nullptr;
  IsDriverOpenFn is_driver_open = nullptr;
  IsXP64BitFn is_xp64_bit = nullptr;  // resolved and kept, never called
  uint32_t host_features = 0;         // learnt at binding
  bool bound = false;
  std::string unbound_why;  // why the last try to bind the driver failed, for the route
};

Binding g_binding;

template <typename Fn>
Fn Resolve(platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(platform::ResolveSymbol(module, name));
}

// The setting, where it is given, overrides the driver: a third-party driver
// cannot tell. A value it does not know, like no answer at all, enables
// nothing, for a protocol the controller lacks must never be sent.
uint32_t LearnHostFeatures(platform::ModuleHandle module) {
  const char* setting = std::getenv("KESTRANE_SMBUS_HOST");
  if (setting != nullptr && *setting != '\0') {
    return std::string_view(setting) == "ich" ? KESTRANE_HOST_I2C_BLOCK_READ : 0;
  }
  const auto ask = Resolve<HostFeaturesFn>(module, "KestraneHostFeatures");
  uint32_t features = 0;
  if (ask == nullptr || ask(&features, nullptr, 0) != 1) return 0;
  return features & KESTRANE_HOST_I2C_BLOCK_READ;
}

// Records why the driver is not bound. Where the platform offers another way
// to the controller, it is said once on standard error too: a third-party
// driver that does not open, or a file that is not there, says nothing itself.
bool Unbound(std::string why) {
  const std::string advice = port_driver_file::Advice();
  g_binding.unbound_why = std::move(why) + advice;
  static bool advised = false;
  if (!advice.empty() && !advised) {
    std::fprintf(stderr, "Kestrane_Gsensor: %s\n", g_binding.unbound_why.c_str());
    advised = true;
  }
  return false;
}

bool LoadPortDriver() {
  // A failed earlier attempt left its handle here. Give that reference back so
  // that retries never pile up references, but only after taking the new one:
  // the driver then stays loaded between attempts and says why it is closed
  // once, not on every call that retries it.
  const char* file = port_driver_file::Name();
  const platform::ModuleHandle previous = g_binding.module;
  g_binding.module = platform::LoadModule(file);
  if (previous != nullptr) platform::UnloadModule(previous);
  if (g_binding.module == nullptr)
    return Unbound(std::string("the port driver ") + file + " could not be loaded");

  g_binding.out32 = Resolve<Out32Fn>(g_binding.module, "Out32");
  g_binding.inp32 = Resolve<Inp32Fn>(g_binding.module, "Inp32");
  g_binding.is_driver_open = Resolve<IsDriverOpenFn>(g_binding.module, "IsInpOutDriverOpen");
  g_binding.is_xp64_bit = Resolve<IsXP64BitFn>(g_binding.module, "IsXP64Bit");
  // A driver missing any entry point is not one we can use: never call through null.
  if (g_binding.out32 == nullptr || g_binding.inp32 == nullptr || g_binding.is_driver_open == nullptr ||
      g_binding.is_xp64_bit == nullptr) {
    return Unbound(std::string("the port driver ") + file + " lacks an entry point");
  }
  if (g_binding.is_driver_open() == 0) {
    std::string reason = "the port driver did not open";
    const auto ask = Resolve<OpenFailureFn>(g_binding.module, "KestraneOpenFailure");
    char why[sizeof(G_Sensor_Route::why)] = "";
    if (ask != nullptr && ask(why, sizeof why) == 1 && why[0] != '\0') reason += std::string(": ") + why;
    return Unbound(reason);
  }
  g_binding.host_features = LearnHostFeatures(g_binding.module);
  // Our driver is the one that can tell the controller's features; only its
  // simulation keeps out of the other programs' lock.
  const bool ours = Resolve<HostFeaturesFn>(g_binding.module, "KestraneHostFeatures") != nullptr;
  shared_bus_lock::Choose(ours && !port_driver_file::OursOnHardware());
  return true;
}

}  // namespace

Turn TakeTurn() {
  static std::recursive_mutex turn;
  return {std::unique_lock(turn), {}};
}

bool EnsureBound() {
  if (g_binding.bound && (g_binding.module != nullptr || daemon::Routed())) return true;
  g_binding.bound = false;
  g_binding.unbound_why.clear();
  switch (daemon::Choose()) {
    case daemon::Choice::kDaemon:
      g_binding.bound = true;  // the daemon holds the driver; this process loads none
      return true;
    case daemon::Choice::kUnreachable:
      return false;
    case daemon::Choice::kDirect:
      break;
  }
  if (!LoadPortDriver()) return false;
  bus_wait::ReadSetting();
  g_binding.bound = true;
  daemon::PutBackLeftBehind();
  return true;
}

uint32_t HostFeatures() { return g_binding.host_features; }

const RouteOps& Route() { return daemon::Routed() ? *daemon::Ops() : direct::kRoute; }

void Unbind() {
  daemon::Drop();
  if (g_binding.module != nullptr) {
    platform::UnloadModule(g_binding.module);
    g_binding = Binding{};
  }
  g_binding.bound = false;
}

const std::string& UnboundWhy() { return g_binding.unbound_why; }

bool PortWrite(uint16_t port, uint16_t value) {
  if (!EnsureBound() || g_binding.out32 == nullptr) return false;
  g_binding.out32(port, value);
  return true;
}

bool PortRead(uint16_t port, uint16_t* destination) {
  if (!EnsureBound() || g_binding.inp32 == nullptr) return false;
  *destination = g_binding.inp32(port);
  return true;
}

}  // namespace kestrane
