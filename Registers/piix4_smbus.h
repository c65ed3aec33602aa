// SPDX-License-Identifier: MIT
// Register block of the Intel PIIX4 / ICH-family SMBus host controller, as the
// library drives it and as the port driver models it. One definition for both
// sides, so the master and the model can never disagree on a bit.
#pragma once

#include <cstdint>

namespace kestrane::piix4 {

// The block sits at a fixed I/O base on the target board; it is not discovered.
inline constexpr uint16_t kSmbusBase = 0xE000;
inline constexpr uint16_t kSmbusBlockSize = 8;  // 0xE000-0xE007, all the library ever touches
// The host clocks the bus at 100 kHz: one bit every 10 us.
inline constexpr uint32_t kBusClockHz = 100'000;
inline constexpr uint64_t kBitTimeNs = 1'000'000'000 / kBusClockHz;
// The fastest sensor rate such a bus empties through the FIFO without loss:
// each sample is one 0.83 ms I2C block read, so 800 Hz takes about 70 % of
// the bus and 1600 Hz more than all of it.
inline constexpr double kMostLosslessCaptureHz = 800;

// Offsets from the base.
inline constexpr uint16_t kHostStatusOffset = 0x00;   // HSTSTS
inline constexpr uint16_t kSlaveStatusOffset = 0x01;  // SLVSTS (not modelled)
inline constexpr uint16_t kHostControlOffset = 0x02;  // HSTCNT
inline constexpr uint16_t kHostCommandOffset = 0x03;  // HSTCMD: the device register number
inline constexpr uint16_t kHostAddressOffset = 0x04;  // HSTADD: (addr7 << 1) | read
inline constexpr uint16_t kHostData0Offset = 0x05;    // HSTDAT0: byte, or low byte of a word
inline constexpr uint16_t kHostData1Offset =
    0x06;  // HSTDAT1: high byte of a word; the offset of an I2C block read
inline constexpr uint16_t kBlockDataOffset = 0x07;  // BLKDAT: each byte of an I2C block read

inline constexpr uint16_t kHostStatusPort = kSmbusBase + kHostStatusOffset;
inline constexpr uint16_t kHostControlPort = kSmbusBase + kHostControlOffset;
inline constexpr uint16_t kHostCommandPort = kSmbusBase + kHostCommandOffset;
inline constexpr uint16_t kHostAddressPort = kSmbusBase + kHostAddressOffset;
inline constexpr uint16_t kHostData0Port = kSmbusBase + kHostData0Offset;
inline constexpr uint16_t kHostData1Port = kSmbusBase + kHostData1Offset;
inline constexpr uint16_t kBlockDataPort = kSmbusBase + kBlockDataOffset;

// HSTSTS bits. All but busy are write-1-to-clear.
inline constexpr uint8_t kHostStatusBusy = 0x01;         // HOST_BUSY: read-only
inline constexpr uint8_t kHostStatusComplete = 0x02;     // INTR: last command completed successfully
inline constexpr uint8_t kHostStatusDeviceError = 0x04;  // DEV_ERR: NACK, bad command, device time-out
inline constexpr uint8_t kHostStatusBusError = 0x08;     // BUS_ERR: collision / lost arbitration
inline constexpr uint8_t kHostStatusFailed = 0x10;       // FAILED: killed by KILL
inline constexpr uint8_t kHostStatusSmbAlert = 0x20;     // SMBALERT_STS
inline constexpr uint8_t kHostStatusInUse = 0x40;        // INUSE_STS: software semaphore
inline constexpr uint8_t kHostStatusByteDone = 0x80;     // BYTE_DONE: byte-by-byte block mode
inline constexpr uint8_t kHostStatusErrorMask =
    kHostStatusDeviceError | kHostStatusBusError | kHostStatusFailed;
inline constexpr uint8_t kHostStatusAcknowledgeAll = 0xFF;
// Every flag but the semaphore: writing INUSE_STS back would free it for
// whoever holds it (firmware, the kernel's driver), not only for us.
inline constexpr uint8_t kHostStatusAcknowledgeFlags =
    kHostStatusAcknowledgeAll & static_cast<uint8_t>(~kHostStatusInUse);

// HSTCNT bits.
inline constexpr uint8_t kHostControlInterruptEnable = 0x01;
inline constexpr uint8_t kHostControlKill = 0x02;
inline constexpr uint8_t kHostControlProtocolMask = 0x1C;  // SMB_CMD, bits 4:2
inline constexpr uint8_t kHostControlLastByte = 0x20;
inline constexpr uint8_t kHostControlStart = 0x40;  // write-only, reads back 0
inline constexpr uint8_t kHostControlPecEnable = 0x80;

// SMB_CMD values, already in position.
inline constexpr uint8_t kProtocolQuick = 0x00;
inline constexpr uint8_t kProtocolByte = 0x04;
inline constexpr uint8_t kProtocolByteData = 0x08;
inline constexpr uint8_t kProtocolWordData = 0x0C;
// ICH5 and later only; a reserved code on PIIX4-class controllers, never to be sent there.
inline constexpr uint8_t kProtocolI2cBlockRead = 0x18;

inline constexpr uint8_t kStartByteData = kHostControlStart | kProtocolByteData;          // 0x48
inline constexpr uint8_t kStartWordData = kHostControlStart | kProtocolWordData;          // 0x4C
inline constexpr uint8_t kStartI2cBlockRead = kHostControlStart | kProtocolI2cBlockRead;  // 0x58

// What a controller can do beyond byte and word data, as a bit set (the
// library's KESTRANE_HOST_* values).
inline constexpr uint32_t kFeatureI2cBlockRead = 1;

// The I2C block read moves one byte at a time (BYTE_DONE per byte), at most
// the 32 of the controller's block buffer.
inline constexpr int kI2cBlockMax = 32;
// HSTADD: the R/W# bit.
inline constexpr uint8_t kAddressRead = 0x01;

constexpr uint8_t WriteAddress(uint8_t addr7) { return static_cast<uint8_t>(addr7 << 1); }
constexpr uint8_t ReadAddress(uint8_t addr7) { return static_cast<uint8_t>((addr7 << 1) | kAddressRead); }

// Bus time, in bit times: 9 per byte with its acknowledge, one each for
// START, repeated START and STOP. The controller's model runs for this long,
// the library sleeps through most of it, the tools count the bus's use by it.
inline constexpr uint64_t kBitsPerByte = 9;
inline constexpr uint64_t kConditionBits = 1;

// One byte-data or word-data transaction, or one that nobody acknowledged
// (S addr P).
constexpr uint64_t TransactionBits(uint8_t protocol, bool read, bool acknowledged) {
  if (!acknowledged) return kConditionBits + kBitsPerByte + kConditionBits;
  const uint64_t data_bytes = protocol == kProtocolWordData ? 2 : 1;
  // S addr cmd [Sr addr] data... P
  const uint64_t bytes = 2 + (read ? 1 : 0) + data_bytes;
  const uint64_t conditions = read ? 3 : 2;
  return bytes * kBitsPerByte + conditions * kConditionBits;
}
// An I2C block read until its first byte is in (S addr cmd Sr addr byte),
// and the whole of one of `bytes` bytes.
constexpr uint64_t BlockReadFirstByteBits() { return 2 * kConditionBits + 4 * kBitsPerByte; }
constexpr uint64_t BlockReadBits(int bytes) {
  return BlockReadFirstByteBits() + static_cast<uint64_t>(bytes - 1) * kBitsPerByte;
}
static_assert(TransactionBits(kProtocolByteData, true, true) == 39 && BlockReadBits(6) == 83);
constexpr uint64_t BusTimeUs(uint64_t bits) { return bits * kBitTimeNs / 1000; }

// Polling limits of the library's transactions, in milliseconds.
inline constexpr uint32_t kIdleTimeoutMs = 1000;         // before a transaction starts
inline constexpr uint32_t kTransactionTimeoutMs = 5000;  // for a started transaction
inline constexpr uint32_t kCompletionWaitMs = 1000;      // for the completion bit afterwards
inline constexpr uint32_t kKillTimeoutMs = 100;          // for FAILED after KILL
// A wait this long has outlasted any normal transaction (the longest, a word
// read at 100 kHz, takes 0.48 ms): from here on it polls with short pauses.
inline constexpr uint32_t kSpinMs = 10;

}  // namespace kestrane::piix4
