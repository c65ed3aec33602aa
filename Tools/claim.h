// SPDX-License-Identifier: MIT
// A job that borrows the sensor's registers (self-test, calibration) must
// have the sensor to itself: two at once would each put back what the other
// set. The claim is taken where every program of ours sees it: in the shared
// simulated sensor, or as an advisory lock on the way to the real one.
#pragma once

#include <memory>
#include <string>

namespace kestrane::tool {

class SensorClaim {
 public:
  // Claims the sensor the chosen backend reaches for `job`; throws
  // DeviceError naming the program that has it.
  explicit SensorClaim(const std::string& job);
  ~SensorClaim();
  SensorClaim(const SensorClaim&) = delete;
  SensorClaim& operator=(const SensorClaim&) = delete;

  struct Held {
    virtual ~Held() = default;
  };

 private:
  std::unique_ptr<Held> held_;
};

}  // namespace kestrane::tool
