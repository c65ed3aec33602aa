// SPDX-License-Identifier: MIT
#include "shared_store.h"

#include <algorithm>
#include <cstring>

#include "process.h"

namespace kestrane::driver {

namespace {
// A holder seen this long is told of: well before the library, which counts
// from a little earlier, gives up at kLockLimitNs.
constexpr uint64_t kTellHolderAfterNs = kLockLimitNs / 2;
}  // namespace

bool SharedStore::Access(const std::function<void(SimDevice&)>& step) {
  std::string why;
  if (MappingUsable(&why) && layout_->magic != kSharedMagic) why = "no longer holds a device";
  if (!why.empty()) {
    if (!reported_gone_) {
      Report(where_ + " " + why +
             ": end this program, then run 'kestrane-gsensor sim reset' or remove the file");
    }
    reported_gone_ = true;
    return false;
  }
  const LockResult lock = TakeLock(layout_->holder, SystemClock(), kLockLimitNs);
  if (!lock.taken) {
    ReportHeld(lock.holder);
    return false;
  }
  std::string repaired;
  CommitStep(*layout_, step, &repaired);
  ReleaseLock(layout_->holder);
  if (!repaired.empty()) Report(where_ + " " + repaired + ": the sensor was powered on afresh");
  return true;
}

uint64_t SharedStore::Holder() {
  const uint64_t holder = OtherHolder(layout_->holder);
  if (holder == 0) {
    watched_holder_ = 0;
    return 0;
  }
  const uint64_t now = SystemClock().NowNs();
  if (holder != watched_holder_) {
    watched_holder_ = holder;
    watched_since_ns_ = now;
  } else if (now - watched_since_ns_ >= kTellHolderAfterNs) {
    ReportHeld(holder);
  }
  return holder;
}

uint64_t SharedStore::Claim() {
  const LockResult claim = TakeLock(layout_->claim, SystemClock(), 0, [] {});
  return claim.taken ? 0 : claim.holder;
}

void SharedStore::Unclaim() {
  layout_->lent.count.store(0);
  NameClaim("");
  ReleaseLock(layout_->claim);
}

void SharedStore::NameClaim(const std::string& job) {
  char* name = layout_->claim_job;
  const size_t length = std::min(job.size(), sizeof layout_->claim_job - 1);
  std::memcpy(name, job.data(), length);
  name[length] = '\0';
}

std::string SharedStore::ClaimName() {
  // Read while its holder may write it: bounded, whatever it holds.
  const char* name = layout_->claim_job;
  return {name, strnlen(name, sizeof layout_->claim_job)};
}

void SharedStore::Lend(const Lent& lent) {
  LentRegisters& record = layout_->lent;
  record.count.store(0);
  const auto count = static_cast<uint32_t>(std::min<size_t>(lent.size(), LentRegisters::kMost));
  for (uint32_t i = 0; i < count; ++i) {
    record.reg[i] = lent[i].reg;
    record.value[i] = lent[i].value;
  }
  record.count.store(count);
}

DeviceStore::Lent SharedStore::TakeLeftBehind() {
  LentRegisters& record = layout_->lent;
  const uint32_t count = std::min(record.count.load(), LentRegisters::kMost);
  Lent left;
  for (uint32_t i = 0; i < count; ++i) left.push_back({record.reg[i], record.value[i]});
  record.count.store(0);
  return left;
}

void SharedStore::ReportHeld(uint64_t holder) {
  if (holder == reported_holder_) return;
  reported_holder_ = holder;
  Report(where_ + " is held by " + process::Describe(holder) + " for over " +
         std::to_string(kTellHolderAfterNs / 1'000'000) +
         " ms: it may be stopped (Ctrl-Z); resume it or end it");
}

}  // namespace kestrane::driver
