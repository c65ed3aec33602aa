// SPDX-License-Identifier: MIT
// The layout of a shared simulated device, how it is named, and how one access
// is committed. Each platform file maps it; the lock word lives inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "adxl345_state.h"
#include "clock.h"
#include "sensor_lock.h"

namespace kestrane::driver {

inline constexpr uint32_t kSharedMagic = 0x4B475344;  // "KGSD"
// Raise whenever the layout or the meaning of a field changes. The version is
// part of the device's file and object names, so programs of two versions
// never map one device.
inline constexpr uint32_t kSharedLayoutVersion = 5;

// How long an access waits for another process's access: as long as the
// library waits for a busy controller, after which it gives up.
inline constexpr uint64_t kLockLimitNs = 1'000'000'000;

// The registers the claim's job borrowed, with the values they go back to,
// written only by the claim's holder: a claimant that takes over from a job
// that died without putting them back finds them here. `count` is written
// last, so a holder killed while writing leaves the earlier record whole.
struct LentRegisters {
  static constexpr uint32_t kMost = 16;
  std::atomic<uint32_t> count;
  uint8_t reg[kMost];
  uint8_t value[kMost];
};

struct SharedLayout {
  uint32_t magic;  // written last, when the rest is ready
  uint32_t version;
  uint32_t size;
  std::atomic<uint32_t> active;  // which slot holds the device
  alignas(64) LockWord holder;
  alignas(64) LockWord claim;  // the program whose job has borrowed the registers
  char claim_job[32];          // its job ("capture"), for the programs it refuses
  LentRegisters lent;          // what it borrowed
  SimDevice slots[2];
};

// Whether a mapping of `size` bytes holds a device of this version with every
// index and count in range; if not, `why` says what is wrong.
bool IsCurrent(const SharedLayout& layout, uint64_t size, std::string* why);

// Fills a fresh mapping with a device at power-on, lock free, magic last.
void Initialise(SharedLayout& layout);

// Runs `step` on a copy of the device and makes the copy the device with one
// store: a process killed in `step` leaves the device as it was. A device the
// model cannot work with (see Unusable) is powered on first, and `repaired`
// says why. Call with the lock held.
void CommitStep(SharedLayout& layout, const std::function<void(SimDevice&)>& step, std::string* repaired);

// The name of a device's file or object: "sim-vN-default", "sim-vN-NAME", N the layout's version.
// One name, one device on every platform: upper-case letters and '_' are
// escaped, so names that differ only in case stay apart where the system
// folds case, and nothing else the store names can start the same way.
std::string SharedObjectName(const std::string& device_name);

}  // namespace kestrane::driver
