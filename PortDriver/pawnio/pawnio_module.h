// SPDX-License-Identifier: MIT
// What our driver asks of PawnIO's signed SMBus modules (SmbusI801,
// SmbusPIIX4): the functions it calls, the layout of ioctl_smbus_xfer, and
// the results the module gives (an NTSTATUS, which PawnIOLib returns as
// HRESULT_FROM_NT). The session is an interface so that tests stand in for
// the driver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane::driver::pawnio {

inline constexpr const char* kSmbusXfer = "ioctl_smbus_xfer";
inline constexpr const char* kIdentity = "ioctl_identity";
inline constexpr const char* kPiix4PortSelect = "ioctl_piix4_port_sel";

// ioctl_smbus_xfer: in = {address (7-bit), read_write, command, size, then
// Linux's union i2c_smbus_data in the remaining words}; out = that union.
inline constexpr size_t kXferInWords = 9;
inline constexpr size_t kXferOutWords = 5;
inline constexpr size_t kXferDataWord = 4;  // where the union starts in `in`
inline constexpr uint64_t kRead = 1;
inline constexpr uint64_t kWrite = 0;
// Linux's I2C_SMBUS_* transaction sizes, which the modules take.
inline constexpr uint64_t kSizeByteData = 2;
inline constexpr uint64_t kSizeWordData = 3;
inline constexpr uint64_t kSizeI2cBlockData = 8;
inline constexpr size_t kBlockMax = 32;  // bytes after the length byte
inline constexpr size_t kIdentityOutWords = 3;

// HRESULT_FROM_NT of the NTSTATUS values the modules and the driver return.
inline constexpr uint32_t kFacilityNt = 0x1000'0000;
constexpr uint32_t FromNt(uint32_t status) { return status | kFacilityNt; }
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kDeviceBusy = FromNt(0x8000'0011);    // host busy before it started
inline constexpr uint32_t kIoTimeout = FromNt(0xC000'00B5);     // the transaction did not end
inline constexpr uint32_t kNoSuchDevice = FromNt(0xC000'000E);  // no device acknowledged
inline constexpr uint32_t kNotSupported = FromNt(0xC000'00BB);  // a size the module lacks, a module unfit
inline constexpr uint32_t kInvalidParameter = FromNt(0xC000'000D);
inline constexpr uint32_t kAccessDeniedNt = FromNt(0xC000'0022);  // the driver opened without elevation
inline constexpr uint32_t kAccessDenied = 0x8007'0005;            // E_ACCESSDENIED
inline constexpr uint32_t kNotSupportedWin32 = 0x8007'0032;       // HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)

// One open PawnIO handle with a module loaded.
class Session {
 public:
  virtual ~Session() = default;
  // pawnio_execute: returns its HRESULT; `*returned` words were written.
  virtual uint32_t Execute(const char* function, const uint64_t* in, size_t in_words, uint64_t* out,
                           size_t out_words, size_t* returned) = 0;
};

}  // namespace kestrane::driver::pawnio
