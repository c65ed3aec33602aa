// SPDX-License-Identifier: MIT
#include "pawnio_target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace kestrane::driver {

namespace {

// Linux's union i2c_smbus_data: a byte, a word, or a length byte and a block.
constexpr size_t kUnionBytes = pawnio::kBlockMax + 2;
static_assert(kUnionBytes <= (pawnio::kXferInWords - pawnio::kXferDataWord) * sizeof(uint64_t));
static_assert(kUnionBytes <= pawnio::kXferOutWords * sizeof(uint64_t));

// The module polls a busy controller for up to 200 ms itself at the start of
// a transaction; beyond that it is held by firmware or another master, and
// the transaction stays unstarted for as long as the library waits for it.
constexpr uint64_t kBusyRetryNs = 200'000'000;

}  // namespace

PawnIoTarget::PawnIoTarget(std::unique_ptr<pawnio::Session> session, Clock& clock,
                           std::function<void()> pause)
    : session_(std::move(session)), clock_(clock), pause_(std::move(pause)) {}

uint32_t PawnIoTarget::Transfer(uint8_t addr7, uint64_t read_write, uint8_t command, uint64_t size,
                                uint8_t* data) {
  uint64_t in[pawnio::kXferInWords] = {addr7, read_write, command, size};
  std::memcpy(&in[pawnio::kXferDataWord], data, kUnionBytes);
  uint64_t out[pawnio::kXferOutWords] = {};
  const uint64_t give_up_ns = clock_.NowNs() + kBusyRetryNs;
  for (;;) {
    size_t returned = 0;
    const uint32_t result = session_->Execute(pawnio::kSmbusXfer, in, pawnio::kXferInWords, out,
                                              pawnio::kXferOutWords, &returned);
    if (result == pawnio::kOk) std::memcpy(data, out, kUnionBytes);
    if (result != pawnio::kDeviceBusy || clock_.NowNs() >= give_up_ns) return result;
    pause_();
  }
}

// A transaction that timed out, or never got the controller, never ended as
// far as the library can tell: the controller model shows it running, and
// the library's own limit ends it with KILL. Anything else that failed is the
// device's error, as a NACK is.
bool PawnIoTarget::Ended(uint32_t result) {
  hung_ = result == pawnio::kIoTimeout || result == pawnio::kDeviceBusy;
  return result == pawnio::kOk;
}

bool PawnIoTarget::WriteByteData(uint8_t addr7, uint8_t command, uint8_t value) {
  uint8_t data[kUnionBytes] = {value};
  return Ended(Transfer(addr7, pawnio::kWrite, command, pawnio::kSizeByteData, data));
}

bool PawnIoTarget::ReadByteData(uint8_t addr7, uint8_t command, uint8_t* value) {
  uint8_t data[kUnionBytes] = {};
  if (!Ended(Transfer(addr7, pawnio::kRead, command, pawnio::kSizeByteData, data))) return false;
  *value = data[0];
  return true;
}

// The union's word is little-endian, as the bus sends it: low byte first.
bool PawnIoTarget::WriteWordData(uint8_t addr7, uint8_t command, uint16_t value) {
  uint8_t data[kUnionBytes] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  return Ended(Transfer(addr7, pawnio::kWrite, command, pawnio::kSizeWordData, data));
}

bool PawnIoTarget::ReadWordData(uint8_t addr7, uint8_t command, uint16_t* value) {
  uint8_t data[kUnionBytes] = {};
  if (!Ended(Transfer(addr7, pawnio::kRead, command, pawnio::kSizeWordData, data))) return false;
  *value = static_cast<uint16_t>(data[0] | data[1] << 8);
  return true;
}

// The module's I2C block read takes its length first, as the kernel's does:
// the one the library wrote to HSTDAT0. A byte asked for beyond it reads
// 0xFF, as an unanswered bus line would.
bool PawnIoTarget::BeginBlockRead(uint8_t addr7, uint8_t command, int count) {
  block_.clear();
  next_ = 0;
  if (count < 1 || count > static_cast<int>(pawnio::kBlockMax)) return Ended(pawnio::kInvalidParameter);
  uint8_t data[kUnionBytes] = {static_cast<uint8_t>(count)};
  if (!Ended(Transfer(addr7, pawnio::kRead, command, pawnio::kSizeI2cBlockData, data))) return false;
  block_.assign(data + 1, data + 1 + std::min<int>(data[0], count));
  return true;
}

uint8_t PawnIoTarget::NextBlockByte() { return next_ < block_.size() ? block_[next_++] : 0xFF; }

std::optional<bool> PawnIoTarget::ProbeBlockRead(uint8_t addr7, uint8_t command) {
  uint8_t data[kUnionBytes] = {1};
  const uint32_t result = Transfer(addr7, pawnio::kRead, command, pawnio::kSizeI2cBlockData, data);
  hung_ = false;
  if (result == pawnio::kOk) return true;
  // Older modules refuse the size they do not know.
  if (result == pawnio::kNotSupported || result == pawnio::kInvalidParameter) return false;
  return std::nullopt;
}

std::string PawnIoTarget::Identity() {
  const uint64_t in[1] = {0};
  uint64_t out[pawnio::kIdentityOutWords] = {};
  size_t returned = 0;
  if (session_->Execute(pawnio::kIdentity, in, 1, out, pawnio::kIdentityOutWords, &returned) != pawnio::kOk ||
      returned < pawnio::kIdentityOutWords) {
    return {};
  }
  char name[sizeof out[0] + 1] = {};
  std::memcpy(name, &out[0], sizeof out[0]);
  char ids[32];
  std::snprintf(ids, sizeof ids, " (PCI %04x:%04x)", static_cast<unsigned>(out[2] & 0xFFFF),
                static_cast<unsigned>(out[2] >> 16 & 0xFFFF));
  return std::string(name) + ids;
}

}  // namespace kestrane::driver
