// SPDX-License-Identifier: MIT
#include "host_controller.h"

#include "piix4_smbus.h"

namespace kestrane::driver {

using namespace kestrane::piix4;

// Runs the register model without a thread or timer: reads and control writes call FinishIfDue,
// which compares the clock with done_at_ns_ and applies what has come due. Start carries out a
// byte or word transaction on the target at once and holds its outcome in pending_ until the bus
// time has passed. A block read instead fetches one byte each time it falls due, then waits for
// the master to acknowledge it. The target and clock are held by reference and must outlive this
// object.
HostController::HostController(SmbusTarget& target, Clock& clock, HostOptions options)
    : target_(target), clock_(clock), options_(options) {}

uint8_t HostController::Read(uint16_t offset) {
  FinishIfDue();
  switch (offset) {
    case kHostStatusOffset: {
      const bool busy = state_ != State::kIdle || options_.stuck_busy || target_.Busy();
      uint8_t value = status_ | (busy ? kHostStatusBusy : 0) | (in_use_ ? kHostStatusInUse : 0);
      in_use_ = true;  // the semaphore reads 0 once, then 1 until released
      return value;
    }
    case kHostControlOffset:
      return control_;
    case kHostCommandOffset:
      return command_;
    case kHostAddressOffset:
      return address_;
    case kHostData0Offset:
      return data0_;
    case kHostData1Offset:
      return data1_;
    case kBlockDataOffset:
      return block_data_;
    default:
      return 0;  // slave status: not modelled
  }
}

void HostController::Write(uint16_t offset, uint8_t value) {
  switch (offset) {
    case kHostStatusOffset: {
      // Write-1-to-clear; busy belongs to the hardware, in-use is a semaphore.
      const bool byte_acknowledged = (value & status_ & kHostStatusByteDone) != 0;
      status_ &= static_cast<uint8_t>(~(value & ~(kHostStatusBusy | kHostStatusInUse)));
      if (value & kHostStatusInUse) in_use_ = false;
      // All three conditions matter: clearing BYTE_DONE after the final byte finds the state idle,
      // and must not clock another.
      if (byte_acknowledged && state_ == State::kBlockRead && block_byte_waiting_) AcknowledgeByte();
      break;
    }
    case kHostControlOffset:
      WriteControl(value);
      // A byte due now is NACKed if this write set LAST_BYTE: the controller
      // decides at the byte's acknowledge bit.
      FinishIfDue();
      break;
    case kHostCommandOffset:
      command_ = value;
      break;
    case kHostAddressOffset:
      address_ = value;
      break;
    case kHostData0Offset:
      data0_ = value;
      break;
    case kHostData1Offset:
      data1_ = value;
      break;
    default:
      break;
  }
}

void HostController::WriteControl(uint8_t value) {
  control_ = value & static_cast<uint8_t>(~kHostControlStart);  // START reads back 0
  if (value & kHostControlKill) {
    // The target must hear that its read ended before the state is dropped. KILL also wins over a
    // START in the same write, because of the return below.
    if (state_ == State::kBlockRead) EndBlockRead();
    state_ = State::kIdle;
    done_at_ns_.reset();
    status_ |= kHostStatusFailed;
    return;
  }
  if (value & kHostControlStart) Start(value);
}

void HostController::Start(uint8_t control) {
  // Settles a transaction whose time has already passed, so that a START without a status read
  // before it isn't taken for one on a busy host.
  FinishIfDue();
  // A new START abandons a block read: STOP after the bytes read so far.
  if (state_ == State::kBlockRead) EndBlockRead();
  // A START during a running transaction is ignored and leaves the status bits as they were.
  if (state_ == State::kBusy || options_.stuck_busy) return;
  // The host runs nothing until a device error has been acknowledged.
  if (status_ & kHostStatusDeviceError) return;

  const uint8_t protocol = control & kHostControlProtocolMask;
  if (protocol == kProtocolI2cBlockRead && options_.i2c_block_read) {
    StartBlockRead();
    return;
  }
  if (protocol != kProtocolByteData && protocol != kProtocolWordData) {
    status_ |= kHostStatusDeviceError;  // unsupported command: refused at once, never busy
    return;
  }
  const bool read = (address_ & kAddressRead) != 0;
  // The target is acted on now, but the master sees the result only when Finish copies it to the
  // registers.
  pending_ = Execute(protocol, read);
  const bool acknowledged = (pending_.status_bits & kHostStatusDeviceError) == 0;

  state_ = State::kBusy;
  if (options_.never_done || target_.LastHung()) {
    RunUntilKilled();
    return;
  }
  // 100 bits at 10'000 ns each would fall due after 1 ms; with a bit time of zero the call below
  // finishes at once.
  done_at_ns_ = clock_.NowNs() + TransactionBits(protocol, read, acknowledged) * options_.bit_time_ns;
  FinishIfDue();
}

HostController::Outcome HostController::Execute(uint8_t protocol, bool read) {
  const uint8_t addr7 = address_ >> 1;
  Outcome outcome;
  bool ok = false;
  if (protocol == kProtocolByteData && read) {
    uint8_t value = 0;
    ok = target_.ReadByteData(addr7, command_, &value);
    outcome.data0 = value;
  } else if (protocol == kProtocolByteData) {
    ok = target_.WriteByteData(addr7, command_, data0_);
  } else if (read) {
    uint16_t value = 0;
    ok = target_.ReadWordData(addr7, command_, &value);
    outcome.data0 = static_cast<uint8_t>(value & 0xFF);
    outcome.data1 = static_cast<uint8_t>(value >> 8);
  } else {
    // HSTDAT0 is the low byte: 0x34 there and 0x12 in HSTDAT1 send 0x1234.
    ok = target_.WriteWordData(addr7, command_, static_cast<uint16_t>(data0_ | (data1_ << 8)));
  }
  if (!ok) return Outcome{kHostStatusDeviceError, {}, {}};  // data registers stay as they are
  outcome.status_bits = options_.no_complete ? 0 : kHostStatusComplete;
  return outcome;
}

void HostController::FinishIfDue() {
  // No due time while not idle means either a transaction that runs until KILL or a block byte
  // waiting for its acknowledge.
  if (state_ == State::kIdle || !done_at_ns_) return;
  if (options_.bit_time_ns != 0 && clock_.NowNs() < *done_at_ns_) return;
  if (state_ == State::kBusy) {
    Finish();
    return;
  }
  // The block read's next byte is in.
  done_at_ns_.reset();
  // The byte is fetched only when due, so LAST_BYTE counts as it stands at this moment.
  block_data_ = target_.NextBlockByte();
  ++block_bytes_;
  status_ |= kHostStatusByteDone;
  // block_bytes_ already includes this byte. Reaching kI2cBlockMax ends the read even if LAST_BYTE
  // was never set.
  if ((control_ & kHostControlLastByte) != 0 || block_bytes_ == kI2cBlockMax) {
    EndBlockRead();  // NACKed, then STOP
    if (!options_.no_complete) status_ |= kHostStatusComplete;
  } else {
    block_byte_waiting_ = true;
  }
}

void HostController::StartBlockRead() {
  const bool read = true;
  // The offset goes out in HSTDAT1; HSTDAT0 holds the count the master wants.
  if (!target_.BeginBlockRead(address_ >> 1, data1_, data0_)) {
    // An unanswered address takes the path of an ordinary failed transaction: busy for its bit
    // time, then Finish raises the device error.
    pending_ = Outcome{kHostStatusDeviceError, {}, {}};
    state_ = State::kBusy;
    if (target_.LastHung()) {
      RunUntilKilled();
      return;
    }
    done_at_ns_ = clock_.NowNs() + TransactionBits(kProtocolI2cBlockRead, read, false) * options_.bit_time_ns;
    FinishIfDue();
    return;
  }
  state_ = State::kBlockRead;
  block_bytes_ = 0;
  block_byte_waiting_ = false;
  if (options_.never_done) return;  // no byte ever comes
  // Nothing is finished here; Write calls FinishIfDue after WriteControl, which delivers the first
  // byte at once when the bit time is zero.
  done_at_ns_ = clock_.NowNs() + BlockReadFirstByteBits() * options_.bit_time_ns;
}

// Callers set kBusy first; without a due time FinishIfDue never leaves it, and the emptied outcome
// can't surface later.
void HostController::RunUntilKilled() {
  done_at_ns_.reset();
  pending_ = Outcome{};
}

void HostController::AcknowledgeByte() {
  block_byte_waiting_ = false;
  // This only schedules the next byte; a later FinishIfDue fetches it.
  done_at_ns_ = clock_.NowNs() + kBitsPerByte * options_.bit_time_ns;
}

void HostController::EndBlockRead() {
  // The count is of bytes delivered, so it is 0 when the read is cut off before its first byte.
  target_.EndBlockRead(block_bytes_);
  state_ = State::kIdle;
  done_at_ns_.reset();
  block_byte_waiting_ = false;
}

void HostController::Finish() {
  state_ = State::kIdle;
  done_at_ns_.reset();
  status_ |= pending_.status_bits;
  // Only registers the transaction filled are changed: a byte read leaves HSTDAT1 alone, and a
  // write or failure leaves both.
  if (pending_.data0) data0_ = *pending_.data0;
  if (pending_.data1) data1_ = *pending_.data1;
  pending_ = Outcome{};
}

}  // namespace kestrane::driver
