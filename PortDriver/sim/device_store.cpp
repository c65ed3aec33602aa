// SPDX-License-Identifier: MIT
#include "device_store.h"

#include <cstring>
#include <string_view>

#include "shared_layout.h"
#include "tell.h"

namespace kestrane::driver {

namespace {

constexpr std::string_view kSharedPrefix = "shared:";
constexpr size_t kLongestName = 64;

class PrivateStore : public DeviceStore {
 public:
  PrivateStore() { PowerOn(device_.sensor); }
  bool Access(const std::function<void(SimDevice&)>& step) override {
    step(device_);
    return true;
  }

 private:
  SimDevice device_;
};

// The name becomes part of a file or object name: letters, digits, '-', '_'
// and '.', not leading, so it can never name a path elsewhere.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kLongestName || name.front() == '.') return false;
  for (const char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                    ch == '-' || ch == '_' || ch == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<DeviceStore> MakePrivateStore() { return std::make_unique<PrivateStore>(); }

bool ParseDeviceSetting(const char* setting, bool* shared, std::string* name, std::string* reason) {
  const std::string_view value = setting == nullptr ? "" : setting;
  if (value.empty() || value == "shared") {
    *shared = true;
    *name = "default";
    return true;
  }
  if (value == "private") {
    *shared = false;
    name->clear();
    return true;
  }
  if (value.starts_with(kSharedPrefix) && ValidName(value.substr(kSharedPrefix.size()))) {
    *shared = true;
    *name = value.substr(kSharedPrefix.size());
    return true;
  }
  *reason = "unknown KESTRANE_SIM_DEVICE '" + std::string(value) +
            "'; use shared, private or shared:NAME (NAME: up to 64 letters, digits, '-', '_', '.')";
  return false;
}

std::unique_ptr<DeviceStore> OpenDeviceStore(const char* setting, std::string* reason) {
  bool shared = false;
  std::string name;
  if (!ParseDeviceSetting(setting, &shared, &name, reason)) return nullptr;
  if (!shared) return MakePrivateStore();
  return OpenSharedStore(name, reason);
}

void Report(const std::string& line) { Tell("simulated sensor: " + line); }

bool IsCurrent(const SharedLayout& layout, uint64_t size, std::string* why) {
  if (size != sizeof(SharedLayout) || layout.magic != kSharedMagic ||
      layout.version != kSharedLayoutVersion || layout.size != sizeof(SharedLayout)) {
    *why = "is not a device of this version";
    return false;
  }
  const uint32_t active = layout.active.load();
  if (active > 1) {
    *why = "names slot " + std::to_string(active) + " of 2";
    return false;
  }
  *why = Inconsistency(layout.slots[active]);
  return why->empty();
}

void Initialise(SharedLayout& layout) {
  layout.version = kSharedLayoutVersion;
  layout.size = sizeof(SharedLayout);
  layout.slots[0] = SimDevice{};
  PowerOn(layout.slots[0].sensor);
  layout.active.store(0);
  layout.holder.store(0);
  layout.claim.store(0);
  layout.lent.count.store(0);
  std::memset(layout.claim_job, 0, sizeof layout.claim_job);
  std::atomic_thread_fence(std::memory_order_release);
  layout.magic = kSharedMagic;
}

void CommitStep(SharedLayout& layout, const std::function<void(SimDevice&)>& step, std::string* repaired) {
  const uint32_t active = layout.active.load(std::memory_order_acquire) & 1;
  SimDevice& next = layout.slots[1 - active];
  std::memcpy(&next, &layout.slots[active], sizeof next);
  *repaired = Unusable(next);
  if (!repaired->empty()) {
    next = SimDevice{};
    PowerOn(next.sensor);
  }
  step(next);
  layout.active.store(1 - active, std::memory_order_release);
}

std::string SharedObjectName(const std::string& device_name) {
  std::string name = "sim-v" + std::to_string(kSharedLayoutVersion) + "-";
  for (const char ch : device_name) {
    if (ch >= 'A' && ch <= 'Z') {
      name += '_';
      name += static_cast<char>(ch - 'A' + 'a');
    } else if (ch == '_') {
      name += "__";
    } else {
      name += ch;
    }
  }
  return name;
}

}  // namespace kestrane::driver
