// SPDX-License-Identifier: MIT
// Where the simulated sensor lives: in this process only, or in memory that
// every process of the user shares, as one real sensor is shared by every
// program on the machine. The host controller is not stored here: each
// process keeps its own model of it (on real hardware there is one, which
// programs must take turns at).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adxl345_state.h"

namespace kestrane::driver {

class DeviceStore {
 public:
  virtual ~DeviceStore() = default;
  // Runs `step` on the device as one access: other processes see all of it
  // or none of it, and a process killed in the middle leaves none of it.
  // False, with the reason on standard error, when it could not run: another
  // process kept the device past kLockLimitNs, or the device is gone.
  virtual bool Access(const std::function<void(SimDevice&)>& step) = 0;
  // The live process other than this one that is in an access now; 0 if none.
  virtual uint64_t Holder() { return 0; }
  // Claims the device for a job that borrows its registers (a self-test, a
  // calibration), so that no other program's job borrows them meanwhile.
  // 0 when claimed (always, for a device of this process's own); else the
  // live process that holds the claim. Ends with Unclaim or the process.
  virtual uint64_t Claim() { return 0; }
  virtual void Unclaim() {}
  // The claim's job, named by its holder for the programs it refuses; empty
  // when not named.
  virtual void NameClaim(const std::string& /*job*/) {}
  virtual std::string ClaimName() { return {}; }

  // A register and the value it goes back to; a job's loans go back in order.
  struct Loan {
    uint8_t reg, value;
  };
  using Lent = std::vector<Loan>;
  // Records what the claim's job has borrowed (at most 16 registers), kept
  // until Unclaim: a job that dies leaves it for the next claimant.
  virtual void Lend(const Lent& /*lent*/) {}
  // Just after Claim: what a job that died holding the claim left
  // borrowed, now this claimant's to put back; empty when nothing is.
  virtual Lent TakeLeftBehind() { return {}; }
};

// One line on standard error about the shared device, for whoever runs the program.
void Report(const std::string& line);

// A device of this process's own, at power-on.
std::unique_ptr<DeviceStore> MakePrivateStore();

// The store a KESTRANE_SIM_DEVICE value names: "shared" (also null or empty),
// "shared:NAME" or "private". Null with `reason` (naming cause and fix) when
// the value is unknown or the shared device cannot be opened.
std::unique_ptr<DeviceStore> OpenDeviceStore(const char* setting, std::string* reason);

// The shared device of that name ("default" for plain "shared"), made at
// power-on if there is none yet. Implemented per platform.
std::unique_ptr<DeviceStore> OpenSharedStore(const std::string& device_name, std::string* reason);

// Whether the value names a shared device, and which; false with `reason` on a
// value that is not one of the three forms.
bool ParseDeviceSetting(const char* setting, bool* shared, std::string* name, std::string* reason);

}  // namespace kestrane::driver
