// SPDX-License-Identifier: MIT
// A device shared through a mapping: the lock, the commit of each access, and
// what to tell the user when it cannot be had. The platform files map the
// device and say whether the mapping can still be used.
#pragma once

#include <string>

#include "device_store.h"
#include "shared_layout.h"

namespace kestrane::driver {

class SharedStore : public DeviceStore {
 public:
  // `where` names the device for messages: its file.
  SharedStore(SharedLayout* layout, std::string where) : layout_(layout), where_(std::move(where)) {}

  bool Access(const std::function<void(SimDevice&)>& step) override;
  uint64_t Holder() override;
  uint64_t Claim() override;
  void Unclaim() override;
  void NameClaim(const std::string& job) override;
  std::string ClaimName() override;
  void Lend(const Lent& lent) override;
  Lent TakeLeftBehind() override;

 protected:
  SharedLayout* layout() const { return layout_; }
  // False, with why, when the mapping can no longer be touched safely.
  virtual bool MappingUsable(std::string* why) = 0;

 private:
  void ReportHeld(uint64_t holder);

  SharedLayout* layout_;
  std::string where_;
  uint64_t reported_holder_ = 0;  // each stuck holder is told of once
  bool reported_gone_ = false;
  uint64_t watched_holder_ = 0;  // seen holding it since watched_since_ns_
  uint64_t watched_since_ns_ = 0;
};

}  // namespace kestrane::driver
