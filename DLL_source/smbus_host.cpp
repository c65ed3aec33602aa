// SPDX-License-Identifier: MIT
#include "smbus_host.h"

#include <optional>

#include "Kestrane_Gsensor.h"
#include "bus_wait.h"
#include "piix4_smbus.h"
#include "platform.h"
#include "port_binding.h"
#include "shared_bus_lock.h"

namespace kestrane::smbus {
namespace {

using namespace kestrane::piix4;

uint16_t ReadStatus(uint16_t previous) {
  uint16_t status = previous;
  PortRead(kHostStatusPort, &status);
  return status;
}

// The controller, ours for one transaction: first the lock other programs
// on this machine share around theirs (shared_bus_lock.h), then the
// controller's INUSE_STS semaphore, which firmware (ACPI) and the kernel's
// i801 driver honour: a read of host status that finds it clear sets it, and
// the reader owns the controller until it writes the bit back. Both are given
// back on every way out of the transaction.
class Claim {
 public:
  Claim() : shared_(shared_bus_lock::Take(kIdleTimeoutMs)) {}
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() {
    if (in_use_) PortWrite(kHostStatusPort, kHostStatusInUse);
    if (shared_) shared_bus_lock::Give();
  }
  // False: another program kept the shared lock past the idle limit.
  bool Shared() const { return shared_; }
  // Notes a status read: the one that found the bit clear made it ours.
  void Saw(uint16_t status) { in_use_ = in_use_ || (status & kHostStatusInUse) == 0; }
  bool Held() const { return in_use_; }

 private:
  bool shared_;
  bool in_use_ = false;
};

// Milliseconds since `start`; once a wait has outlasted any normal
// transaction, it pauses before the next poll. The limits stay as they are.
uint32_t Elapsed(uint32_t start) {
  const auto elapsed = static_cast<uint32_t>(platform::TickMs() - start);
  if (elapsed >= kSpinMs) platform::Pause();
  return elapsed;
}

// Spins until the controller is ours (the semaphore taken) and the busy bit
// reads clear. The time test comes before the others, so a status read taken
// after the limit counts as a time-out.
bool WaitHostIdle(uint32_t timeout_ms, Claim& claim, uint16_t* last_status) {
  if (!claim.Shared()) return false;
  const uint32_t start = platform::TickMs();
  uint16_t status = 0;
  for (;;) {
    status = ReadStatus(status);
    claim.Saw(status);
    if (Elapsed(start) >= timeout_ms) return false;
    if (claim.Held() && (status & kHostStatusBusy) == 0) break;
  }
  *last_status = status;
  return true;
}

// A completion bit that never shows is tolerated: some controllers omit it.
void WaitHostDone() {
  const uint32_t start = platform::TickMs();
  uint16_t status = 0;
  do {
    status = ReadStatus(status);
    if (status & kHostStatusComplete) {
      PortWrite(kHostStatusPort, kHostStatusComplete);
      return;
    }
  } while (Elapsed(start) <= kCompletionWaitMs);
}

// Abandoning a running transaction would leave the controller busy for every
// later caller, so stop it the way the controller expects: KILL, wait for
// FAILED, release KILL, acknowledge FAILED.
void KillTransaction() {
  PortWrite(kHostControlPort, kHostControlKill);
  const uint32_t start = platform::TickMs();
  uint16_t status = 0;
  bool failed_seen = false;
  do {
    status = ReadStatus(status);
    failed_seen = (status & kHostStatusFailed) != 0;
  } while (!failed_seen && Elapsed(start) < kKillTimeoutMs);
  PortWrite(kHostControlPort, 0);
  if (failed_seen) PortWrite(kHostStatusPort, kHostStatusFailed);
}

// One transaction up to the end of the bus activity: wait for an idle host,
// load address, command and (for a write) data 0, start, wait for the end.
// KESTRANE_OK means it finished without an error bit and the data registers
// may be read.
int Transact(Claim& claim, uint8_t address, uint8_t command, std::optional<uint8_t> data0, uint8_t control) {
  uint16_t status = 0;
  if (!WaitHostIdle(kIdleTimeoutMs, claim, &status)) return KESTRANE_BUSY;
  PortWrite(kHostAddressPort, address);
  PortWrite(kHostCommandPort, command);
  if (data0) PortWrite(kHostData0Port, *data0);
  const uint64_t started_us = platform::MonotonicUs();
  PortWrite(kHostControlPort, control);
  const bool read = (address & kAddressRead) != 0;
  bus_wait::SleepBefore(
      started_us, started_us + BusTimeUs(TransactionBits(control & kHostControlProtocolMask, read, true)));
  if (!WaitHostIdle(kTransactionTimeoutMs, claim, &status)) {
    KillTransaction();
    return KESTRANE_TIMEOUT;
  }
  const uint16_t errors = status & kHostStatusErrorMask;
  if (errors != 0) {
    PortWrite(kHostStatusPort, errors);
    return KESTRANE_BUS_ERROR;
  }
  return KESTRANE_OK;
}

// Waits for the next byte of an I2C block read: BYTE_DONE, or for the last
// byte INTR alone (some controllers set only that), or an error bit.
int WaitBlockByte(uint32_t start, bool last, uint16_t* status) {
  const uint16_t done = kHostStatusByteDone | (last ? kHostStatusComplete : 0);
  for (;;) {
    *status = ReadStatus(*status);
    if (*status & kHostStatusErrorMask) {
      PortWrite(kHostStatusPort, *status & kHostStatusErrorMask);
      return KESTRANE_BUS_ERROR;
    }
    if (*status & done) return KESTRANE_OK;
    if (Elapsed(start) >= kTransactionTimeoutMs) {
      KillTransaction();
      return KESTRANE_TIMEOUT;
    }
  }
}

}  // namespace

int ReadI2cBlock(uint8_t device, uint8_t command, uint8_t* bytes, int count) {
  if (count < 1 || count > kI2cBlockMax) return KESTRANE_REFUSED;
  Claim claim;
  uint16_t status = 0;
  if (!WaitHostIdle(kIdleTimeoutMs, claim, &status)) return KESTRANE_BUSY;
  // The datasheet has the R/W# bit clear here: the controller makes the read itself.
  PortWrite(kHostAddressPort, WriteAddress(device));
  PortWrite(kHostData1Port, command);
  // The count goes to HSTDAT0 as for a block write: an ICH ignores it for
  // this protocol; a driver that must know the length before it starts reads it.
  PortWrite(kHostData0Port, static_cast<uint8_t>(count));
  // A BYTE_DONE or INTR left from before would pass for this read's own.
  PortWrite(kHostStatusPort, kHostStatusByteDone | kHostStatusComplete);
  const uint8_t last_byte = count == 1 ? kHostControlLastByte : 0;
  uint64_t byte_start_us = platform::MonotonicUs();
  uint64_t byte_end_us = byte_start_us + BusTimeUs(BlockReadFirstByteBits());
  PortWrite(kHostControlPort, kStartI2cBlockRead | last_byte);
  const uint32_t start = platform::TickMs();
  uint8_t received[kI2cBlockMax];
  for (int i = 0; i < count; ++i) {
    const bool last = i == count - 1;
    bus_wait::SleepBefore(byte_start_us, byte_end_us);
    if (const int result = WaitBlockByte(start, last, &status); result != KESTRANE_OK) return result;
    uint16_t byte = 0;
    PortRead(kBlockDataPort, &byte);
    received[i] = static_cast<uint8_t>(byte);
    // The controller NACKs the byte that ends with LAST_BYTE set: set it
    // before letting the second-to-last byte go.
    if (i == count - 2) PortWrite(kHostControlPort, kProtocolI2cBlockRead | kHostControlLastByte);
    // Acknowledging the byte lets the controller clock the next one.
    byte_start_us = platform::MonotonicUs();
    byte_end_us = byte_start_us + BusTimeUs(kBitsPerByte);
    if (status & kHostStatusByteDone) PortWrite(kHostStatusPort, kHostStatusByteDone);
  }
  WaitHostDone();
  if (!WaitHostIdle(kTransactionTimeoutMs, claim, &status)) {
    KillTransaction();
    return KESTRANE_TIMEOUT;
  }
  for (int i = 0; i < count; ++i) bytes[i] = received[i];
  return KESTRANE_OK;
}

int WriteByteData(uint8_t device, uint8_t command, uint8_t value) {
  Claim claim;
  const int result = Transact(claim, WriteAddress(device), command, value, kStartByteData);
  if (result != KESTRANE_OK) return result;
  WaitHostDone();
  return KESTRANE_OK;
}

int ReadByteData(uint8_t device, uint8_t command, uint8_t* value) {
  Claim claim;
  const int result = Transact(claim, ReadAddress(device), command, std::nullopt, kStartByteData);
  if (result != KESTRANE_OK) return result;
  uint16_t data = 0;
  PortRead(kHostData0Port, &data);
  WaitHostDone();
  *value = static_cast<uint8_t>(data);
  return KESTRANE_OK;
}

int ReadWordData(uint8_t device, uint8_t command, int16_t* value) {
  Claim claim;
  const int result = Transact(claim, ReadAddress(device), command, std::nullopt, kStartWordData);
  if (result != KESTRANE_OK) return result;
  uint16_t low = 0;
  uint16_t high = 0;
  PortRead(kHostData0Port, &low);
  PortRead(kHostData1Port, &high);
  WaitHostDone();
  // The first byte on the bus (the lower register) is the low byte.
  *value = static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
  return KESTRANE_OK;
}

void ClearHostStatus() { PortWrite(kHostStatusPort, kHostStatusAcknowledgeFlags); }

}  // namespace kestrane::smbus
