// SPDX-License-Identifier: MIT
// Presents a HostController at the controller's I/O ports. Ports outside the
// block read 0xFF and ignore writes, like an unclaimed ISA-style port.
#pragma once

#include <memory>

#include "backend.h"
#include "host_controller.h"

namespace kestrane::driver {

inline constexpr uint8_t kUnclaimedPortValue = 0xFF;

class HostBlockBackend : public PortBackend {
 public:
  // `owned` keeps alive whatever stands behind the controller (its target,
  // its clock); `what` says what the controller is, for HostFeatures.
  HostBlockBackend(std::shared_ptr<void> owned, std::unique_ptr<HostController> host, std::string what);
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  bool HostFeatures(uint32_t* features, std::string* why) override;

 private:
  std::shared_ptr<void> owned_;
  std::unique_ptr<HostController> host_;
  std::string what_;
};

}  // namespace kestrane::driver
