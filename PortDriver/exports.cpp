// The driver's four exports, served by the backend chosen once at load time.
#include <cstdio>
#include <cstdlib>

#include "backend.h"
#include "host_block.h"
#include "inpoutx64.h"

namespace {

using kestrane::driver::PortBackend;

std::unique_ptr<PortBackend> OpenFromEnvironment() {
  const char* name = std::getenv("KESTRANE_PORT_DRIVER");
  kestrane::driver::OpenError error;
  auto backend = kestrane::driver::OpenBackend(name ? name : "", &error);
  if (!backend) std::fprintf(stderr, "libinpoutx64: not open: %s\n", error.reason.c_str());
  return backend;
}

// Constructed when the dynamic loader maps the library: each load reads the
// settings afresh and each process has its own simulated device.
const std::unique_ptr<PortBackend> g_backend = OpenFromEnvironment();

}  // namespace

extern "C" void Out32(uint16_t port, uint16_t value) {
  if (g_backend) g_backend->Out(port, static_cast<uint8_t>(value & 0xFF));
}

extern "C" uint16_t Inp32(uint16_t port) {
  return g_backend ? g_backend->In(port) : kestrane::driver::kUnclaimedPortValue;
}

extern "C" int IsInpOutDriverOpen(void) { return g_backend ? 1 : 0; }

extern "C" int IsXP64Bit(void) { return sizeof(void*) == 8 ? 1 : 0; }
