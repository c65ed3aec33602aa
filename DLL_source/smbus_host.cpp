// SPDX-License-Identifier: MIT
#include "smbus_host.h"

#include <optional>

#include "Kestrane_Gsensor.h"
#include "piix4_smbus.h"
#include "platform.h"
#include "port_binding.h"

namespace kestrane::smbus {
namespace {

using namespace kestrane::piix4;

uint16_t ReadStatus(uint16_t previous) {
  uint16_t status = previous;
  PortRead(kHostStatusPort, &status);
  return status;
}

// Milliseconds since `start`; once a wait has outlasted any normal
// transaction, it pauses before the next poll. The limits stay as they are.
uint32_t Elapsed(uint32_t start) {
  const auto elapsed = static_cast<uint32_t>(platform::TickMs() - start);
  if (elapsed >= kSpinMs) platform::Pause();
  return elapsed;
}

// Spins until the busy bit reads clear. The time test comes before the busy
// test, so a status read taken after the limit counts as a time-out.
bool WaitHostIdle(uint32_t timeout_ms, uint16_t* last_status) {
  const uint32_t start = platform::TickMs();
  uint16_t status = 0;
  for (;;) {
    status = ReadStatus(status);
    if (Elapsed(start) >= timeout_ms) return false;
    if ((status & kHostStatusBusy) == 0) break;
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
int Transact(uint8_t address, uint8_t command, std::optional<uint8_t> data0, uint8_t control) {
  uint16_t status = 0;
  if (!WaitHostIdle(kIdleTimeoutMs, &status)) return KESTRANE_BUSY;
  PortWrite(kHostAddressPort, address);
  PortWrite(kHostCommandPort, command);
  if (data0) PortWrite(kHostData0Port, *data0);
  PortWrite(kHostControlPort, control);
  if (!WaitHostIdle(kTransactionTimeoutMs, &status)) {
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

}  // namespace

int WriteByteData(uint8_t device, uint8_t command, uint8_t value) {
  const int result = Transact(WriteAddress(device), command, value, kStartByteData);
  if (result != KESTRANE_OK) return result;
  WaitHostDone();
  return KESTRANE_OK;
}

int ReadByteData(uint8_t device, uint8_t command, uint8_t* value) {
  const int result = Transact(ReadAddress(device), command, std::nullopt, kStartByteData);
  if (result != KESTRANE_OK) return result;
  uint16_t data = 0;
  PortRead(kHostData0Port, &data);
  WaitHostDone();
  *value = static_cast<uint8_t>(data);
  return KESTRANE_OK;
}

int ReadWordData(uint8_t device, uint8_t command, int16_t* value) {
  const int result = Transact(ReadAddress(device), command, std::nullopt, kStartWordData);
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

void ClearHostStatus() { PortWrite(kHostStatusPort, kHostStatusAcknowledgeAll); }

}  // namespace kestrane::smbus
