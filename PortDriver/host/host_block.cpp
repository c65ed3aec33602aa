// SPDX-License-Identifier: MIT
#include "host_block.h"

#include "piix4_smbus.h"

namespace kestrane::driver {

using namespace kestrane::piix4;

namespace {
// Translates port accesses into register offsets of the HostController: kSmbusBase + 2 becomes
// offset 2. Ports outside the block are answered here and never reach the controller, so they
// can't disturb its state.
bool InBlock(uint16_t port) { return port >= kSmbusBase && port < kSmbusBase + kSmbusBlockSize; }
}  // namespace

HostBlockBackend::HostBlockBackend(std::shared_ptr<void> owned, std::unique_ptr<HostController> host,
                                   std::string what)
    : owned_(std::move(owned)), host_(std::move(host)), what_(std::move(what)) {}

bool HostBlockBackend::HostFeatures(uint32_t* features, std::string* why) {
  *features = host_->HasI2cBlockRead() ? kFeatureI2cBlockRead : 0;
  *why = what_;
  // The answer is known either way: zero bits with true means the feature is lacking, not
  // undetermined.
  return true;
}

uint8_t HostBlockBackend::In(uint16_t port) {
  if (!InBlock(port)) return kUnclaimedPortValue;
  return host_->Read(port - kSmbusBase);
}

void HostBlockBackend::Out(uint16_t port, uint8_t value) {
  if (InBlock(port)) host_->Write(port - kSmbusBase, value);
}

}  // namespace kestrane::driver
