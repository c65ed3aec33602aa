// SPDX-License-Identifier: MIT
// The "ioport" backend: the controller's real I/O ports through ioperm on its
// eight ports only, never iopl.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "backend_table.h"
#include "host_block.h"
#include "ioports_check.h"
#include "pci_smbus.h"
#include "piix4_smbus.h"

#if defined(__x86_64__) && defined(__linux__)
#include <sys/io.h>
// Gives direct access to the SMBus controller's block of I/O ports on x86-64 Linux; elsewhere the
// opener only reports that such ports do not exist. Opening first looks for another claimant in
// /proc/ioports, then asks for port permission, then identifies the controller, and the backend
// keeps that answer for HostFeatures. Each later access checks the port range and the calling
// thread's permission before the port instruction runs.
#define KESTRANE_HAVE_IOPORT 1
#endif

namespace kestrane::driver {

#ifdef KESTRANE_HAVE_IOPORT

namespace {

using namespace kestrane::piix4;

constexpr uint16_t kFirstPort = kSmbusBase;
// The last port of the block, not one past it: InBlock and PortHolder both compare inclusively.
constexpr uint16_t kLastPort = kSmbusBase + kSmbusBlockSize - 1;

bool Permit() { return ioperm(kFirstPort, kSmbusBlockSize, 1) == 0; }

constexpr const char* kPciDevices = "/sys/bus/pci/devices";

class IoPortBackend : public PortBackend {
 public:
  explicit IoPortBackend(SmbusHostIdentity host) : host_(std::move(host)) {}
  uint8_t In(uint16_t port) override {
    // The range test comes first, so a port outside the block does not trigger the thread's ioperm
    // call. A port refused by either test reads as an unclaimed one.
    if (!InBlock(port) || !PermittedOnThisThread()) return kUnclaimedPortValue;
    return inb(port);
  }
  void Out(uint16_t port, uint8_t value) override {
    // outb takes the value first and the port second, the reverse of this method's order.
    if (InBlock(port) && PermittedOnThisThread()) outb(value, port);
  }
  bool HostFeatures(uint32_t* features, std::string* why) override {
    *features = host_.i2c_block_read ? kFeatureI2cBlockRead : 0;
    *why = host_.why;
    return true;
  }

 private:
  // The permission bitmap belongs to a thread: grant it again on any thread
  // that has not used the ports yet, instead of faulting there.
  static bool PermittedOnThisThread() {
    // Runs ioperm once per thread, at its first access, and keeps the outcome, so a thread refused
    // once stays refused.
    thread_local bool permitted = Permit();
    return permitted;
  }
  static bool InBlock(uint16_t port) { return port >= kFirstPort && port <= kLastPort; }
  SmbusHostIdentity host_;
};

}  // namespace

std::unique_ptr<PortBackend> OpenIoPortBackend(const std::string& /*argument*/, OpenError* error) {
  std::ifstream file("/proc/ioports");
  std::stringstream text;
  text << file.rdbuf();
  if (const auto holder = PortHolder(text.str(), kFirstPort, kLastPort)) {
    error->reason = "ports 0xE000-0xE007 are held by '" + *holder +
                    "'; two masters on one SMBus controller corrupt each other: unbind that driver "
                    "first, or use i2c-dev:/dev/i2c-N through it";
    return nullptr;
  }
  if (!Permit()) {
    // errno is copied before the strings below are built, because building them could change it.
    const int cause = errno;
    error->reason = cause == EPERM ? std::string(
                                         "not permitted: run as root or grant CAP_SYS_RAWIO "
                                         "(sudo setcap cap_sys_rawio+ep PROGRAM)")
                                   : std::string("ioperm failed: ") + std::strerror(cause);
    return nullptr;
  }
  return std::make_unique<IoPortBackend>(IdentifySmbusHost(kPciDevices, kSmbusBase));
}

#else

std::unique_ptr<PortBackend> OpenIoPortBackend(const std::string& /*argument*/, OpenError* error) {
  error->reason = "x86 I/O ports exist only on x86-64 Linux; use sim or i2c-dev:/dev/i2c-N";
  return nullptr;
}

#endif

}  // namespace kestrane::driver
