// SPDX-License-Identifier: MIT
// The layout of a shared simulated device, and how one access is committed.
// Each platform file maps it and supplies the lock between processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "adxl345_state.h"

namespace kestrane::driver {

inline constexpr uint32_t kSharedMagic = 0x4B475344;  // "KGSD"
// Raise whenever the layout or the meaning of a field changes: a device of
// another version is replaced, never read.
inline constexpr uint32_t kSharedLayoutVersion = 1;

struct SharedLayout {
  uint32_t magic;  // written last, when the rest is ready
  uint32_t version;
  uint32_t size;
  std::atomic<uint32_t> active;        // which slot holds the device
  alignas(64) unsigned char lock[64];  // the platform's lock, where it lives in the mapping
  SimDevice slots[2];
};

// Whether a mapping of `size` bytes holds a device of this version.
bool IsCurrent(const SharedLayout& layout, uint64_t size);

// Fills a fresh mapping (the lock aside) with a device at power-on, magic last.
void Initialise(SharedLayout& layout);

// Runs `step` on a copy of the device and makes the copy the device with one
// store: a process killed in `step` leaves the device as it was. Call with the
// lock held.
void CommitStep(SharedLayout& layout, const std::function<void(SimDevice&)>& step);

// The file or object name for a device name: "sim-default", "sim-NAME".
std::string SharedObjectName(const std::string& device_name);

}  // namespace kestrane::driver
