// SPDX-License-Identifier: MIT
// A stand-in for PawnIO's PawnIOLib.dll, for tests only (never shipped): its
// five calls, with "SmbusI801" served as the module does it, on the
// simulated controller and sensor at the register level: INUSE_STS taken
// and given back, the busy check, each protocol, the byte-by-byte block read.
// KESTRANE_PAWNIO_STUB: "not-elevated" refuses pawnio_open as Windows does
// without administrator rights; "no-block-read" is a module from before it
// had the I2C block read. KESTRANE_PAWNIO_STUB_LOG: a file that records
// every call, and "inuse-held" wherever a transaction found INUSE_STS set.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "backend_table.h"
#include "pawnio_module.h"
#include "piix4_smbus.h"

namespace {

using namespace kestrane::piix4;
namespace pawnio = kestrane::driver::pawnio;

// The bytes a blob must begin with for pawnio_load to accept it; what follows them is not looked
// at.
constexpr char kModuleMark[] = "PawnIO stub module SmbusI801";
constexpr auto kLimit = std::chrono::milliseconds(200);  // the module's own
constexpr uint32_t kIoDeviceError = pawnio::FromNt(0xC000'0185);
// The status bits a transaction clears by writing them back as ones. INUSE_STS is kept out, so
// that clearing stale flags at the start does not also give up the claim; Xfer adds it at the end.
constexpr uint8_t kFlags = kHostStatusByteDone | kHostStatusComplete | kHostStatusErrorMask;

bool Flag(const char* name) {
  // A substring match, so one variable can carry several flags at once.
  const char* flags = std::getenv("KESTRANE_PAWNIO_STUB");
  return flags != nullptr && std::strstr(flags, name) != nullptr;
}

void Record(const std::string& line) {
  const char* path = std::getenv("KESTRANE_PAWNIO_STUB_LOG");
  if (path == nullptr || *path == '\0') return;
  // Opened to append and closed for each line: successive processes add to one log, and a line is
  // out before the call it tells of goes on.
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// What a PawnIO handle points to here: made by pawnio_open, deleted with its bus by pawnio_close.
struct Executor {
  std::unique_ptr<kestrane::driver::PortBackend> bus;
  bool loaded = false;
  uint8_t In(uint16_t port) { return bus->In(port); }
  void Out(uint16_t port, uint8_t value) { bus->Out(port, value); }

  // Polls until `done` holds of the status; false past the limit.
  template <typename Done>
  bool WaitFor(Done done, uint8_t* status) {
    // The limit is for one wait, not for the transaction: a block read starts it anew for each
    // byte. The status is read before the clock, so `*status` holds the last value read even on a
    // timeout.
    const auto give_up = std::chrono::steady_clock::now() + kLimit;
    while (!done(*status = In(kHostStatusPort))) {
      if (std::chrono::steady_clock::now() > give_up) return false;
    }
    return true;
  }

  uint32_t Ended(uint8_t status) {
    // Tested first: a status with both the device error and another error bit is reported as a
    // missing device.
    if (status & kHostStatusDeviceError) return pawnio::kNoSuchDevice;
    if (status & (kHostStatusFailed | kHostStatusBusError)) return kIoDeviceError;
    return pawnio::kOk;
  }

  // `in` holds the address, direction, command and size, in that order. `data` goes both ways:
  // bytes to write on entry, bytes read on return.
  uint32_t Transact(const uint64_t* in, uint8_t* data) {
    const auto addr7 = static_cast<uint8_t>(in[0]);
    const bool read = in[1] == pawnio::kRead;
    const auto command = static_cast<uint8_t>(in[2]);
    uint8_t status = In(kHostStatusPort);  // a read that finds INUSE_STS clear takes it
    if (status & kHostStatusInUse) {
      Record("inuse-held");
      if (!WaitFor([](uint8_t s) { return (s & kHostStatusInUse) == 0; }, &status)) return pawnio::kIoTimeout;
    }
    // Read afresh, since the earlier read served to claim INUSE_STS. Only the flags found set are
    // written back below; one left standing would make `finished` hold before the new transaction
    // has ended.
    status = In(kHostStatusPort);
    if (status & kHostStatusBusy) return pawnio::kDeviceBusy;
    Out(kHostStatusPort, status & kFlags);
    // Address 0x53 becomes 0xA6, with bit 0 free for the direction.
    Out(kHostAddressPort, static_cast<uint8_t>(addr7 << 1 | (read ? kAddressRead : 0)));
    const auto finished = [](uint8_t s) {
      return (s & kHostStatusBusy) == 0 && (s & (kHostStatusComplete | kHostStatusErrorMask)) != 0;
    };
    switch (in[3]) {
      case pawnio::kSizeByteData:
      case pawnio::kSizeWordData: {
        const bool word = in[3] == pawnio::kSizeWordData;
        // The data and command must be in place before the write to the control port, which starts
        // the transaction.
        if (!read) Out(kHostData0Port, data[0]);
        if (!read && word) Out(kHostData1Port, data[1]);
        Out(kHostCommandPort, command);
        Out(kHostControlPort, word ? kStartWordData : kStartByteData);
        if (!WaitFor(finished, &status)) return Kill();
        if (Ended(status) == pawnio::kOk && read) {
          data[0] = In(kHostData0Port);
          if (word) data[1] = In(kHostData1Port);
        }
        return Ended(status);
      }
      case pawnio::kSizeI2cBlockData: {
        if (Flag("no-block-read") || !read) return pawnio::kNotSupported;
        // The caller's count stays in data[0]; the bytes read follow from data[1].
        const int count = data[0];
        if (count < 1 || count > kI2cBlockMax) return pawnio::kInvalidParameter;
        // This protocol takes the register number in Data1, not in the command port as the byte
        // and word forms do.
        Out(kHostData1Port, command);
        Out(kHostData0Port, static_cast<uint8_t>(count));
        // The last-byte mark must be set before that byte is received, so a read of one byte
        // carries it from the start.
        Out(kHostControlPort, kStartI2cBlockRead | (count == 1 ? kHostControlLastByte : 0));
        for (int i = 0; i < count; ++i) {
          const auto byte_in = [](uint8_t s) {
            return (s & (kHostStatusByteDone | kHostStatusErrorMask)) != 0;
          };
          if (!WaitFor(byte_in, &status)) return Kill();
          if (status & kHostStatusErrorMask) return Ended(status);
          data[1 + i] = In(kBlockDataPort);
          // With a count of 6 this runs at i = 4, once the fifth byte is in. It comes before the
          // byte-done flag is cleared, because clearing it lets the controller go on to the sixth.
          if (i == count - 2) Out(kHostControlPort, kProtocolI2cBlockRead | kHostControlLastByte);
          Out(kHostStatusPort, kHostStatusByteDone);
        }
        if (!WaitFor(finished, &status)) return Kill();
        return Ended(status);
      }
      default:
        return pawnio::kNotSupported;
    }
  }

  // Ends a transaction that outlasted its wait; the kill bit is taken back at once so that it does
  // not stand in the way of the next start.
  uint32_t Kill() {
    Out(kHostControlPort, kHostControlKill);
    Out(kHostControlPort, 0);
    return pawnio::kIoTimeout;
  }

  // Every way out gives the controller back, flags cleared.
  uint32_t Xfer(const uint64_t* in, uint64_t* out) {
    uint8_t data[40] = {};
    std::memcpy(data, &in[pawnio::kXferDataWord], sizeof data);
    const uint32_t result = Transact(in, data);
    Out(kHostStatusPort, kHostStatusInUse | kFlags);
    // On a failure the caller's buffer is left untouched.
    if (result == pawnio::kOk) std::memcpy(out, data, pawnio::kXferOutWords * sizeof(uint64_t));
    return result;
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI pawnio_version(PULONG version) {
  *version = 0x00'02'00;
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI pawnio_open(PHANDLE handle) {
  // Recorded ahead of the refusal, so a refused open shows in the log too.
  Record("open");
  *handle = nullptr;
  if (Flag("not-elevated")) return E_ACCESSDENIED;
  kestrane::driver::OpenError error;
  auto bus = kestrane::driver::OpenSimBackend("", &error);
  if (!bus) return static_cast<HRESULT>(kIoDeviceError);
  *handle = new Executor{std::move(bus)};
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI pawnio_load(HANDLE handle, const UCHAR* blob, SIZE_T size) {
  Record("load " + std::to_string(size));
  auto* executor = static_cast<Executor*>(handle);
  // The terminating NUL is left out of the comparison, and the size is tested first so that a
  // short blob is not read past its end.
  if (size < sizeof kModuleMark - 1 || std::memcmp(blob, kModuleMark, sizeof kModuleMark - 1) != 0) {
    return static_cast<HRESULT>(pawnio::kNotSupported);
  }
  executor->loaded = true;
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI
    pawnio_execute(HANDLE handle, PCSTR name, const ULONG64* in, SIZE_T in_size, PULONG64 out,
                   SIZE_T out_size, PSIZE_T return_size) {
  auto* executor = static_cast<Executor*>(handle);
  std::string line = std::string("execute ") + name;
  // Four words at most: for a transfer these are address, direction, command and size, without the
  // data.
  for (SIZE_T i = 0; i < in_size && i < 4; ++i) line += " " + std::to_string(in[i]);
  Record(line);
  *return_size = 0;
  if (!executor->loaded) return static_cast<HRESULT>(pawnio::kInvalidParameter);
  // The input size must match exactly, while the output buffer may be larger than needed.
  if (std::string(name) == pawnio::kSmbusXfer && in_size == pawnio::kXferInWords &&
      out_size >= pawnio::kXferOutWords) {
    const uint32_t result =
        executor->Xfer(reinterpret_cast<const uint64_t*>(in), reinterpret_cast<uint64_t*>(out));
    if (result == pawnio::kOk) *return_size = pawnio::kXferOutWords;
    return static_cast<HRESULT>(result);
  }
  if (std::string(name) == pawnio::kIdentity && out_size >= pawnio::kIdentityOutWords) {
    std::memset(out, 0, out_size * sizeof *out);
    // Eight characters fill the first word exactly, with no terminator in it.
    std::memcpy(&out[0], "I801stub", 8);
    // Vendor in the low 16 bits, device in the next 16: 0xA3238086, which the tool's `info` shows
    // as 8086:a323.
    out[2] = 0x8086 | uint64_t{0xA323} << 16;
    *return_size = pawnio::kIdentityOutWords;
    return S_OK;
  }
  return static_cast<HRESULT>(pawnio::kInvalidParameter);
}

extern "C" __declspec(dllexport) HRESULT WINAPI pawnio_close(HANDLE handle) {
  Record("close");
  delete static_cast<Executor*>(handle);
  return S_OK;
}
