// SPDX-License-Identifier: MIT
// A job that borrows the sensor's registers (self-test, calibration) must
// have the sensor to itself: two at once would each put back what the other
// set. The claim is taken where every program of ours sees it: in the shared
// simulated sensor, or as an advisory lock on the way to the real one.
#pragma once

#include <memory>
#include <string>

#include "device_store.h"

namespace kestrane::tool {

class SensorClaim {
 public:
  // Claims the sensor the chosen backend reaches for `job`; throws
  // DeviceError naming the program that has it. What a job that died holding
  // the claim left borrowed is put back first, and said on `err`.
  explicit SensorClaim(const std::string& job);
  // What kestrane-gsensord serves side by side (a capture, events) needs no
  // claim when the library goes through it: then this takes none.
  enum class Daemon { kShares };
  SensorClaim(const std::string& job, Daemon shares);
  ~SensorClaim();
  SensorClaim(const SensorClaim&) = delete;
  SensorClaim& operator=(const SensorClaim&) = delete;

  using Lent = driver::DeviceStore::Lent;
  // What the job that holds the claim has borrowed now; kept with the claim
  // where other programs see it, so that a job killed outright (kill -9)
  // leaves it to the next claimant. Nothing while no claim is held.
  static void Lend(const Lent& lent);

  struct Held {
    virtual ~Held() = default;
    virtual void Lend(const Lent& /*lent*/) {}
  };

 private:
  void Take(const std::string& job);
  std::unique_ptr<Held> held_;
};

}  // namespace kestrane::tool
