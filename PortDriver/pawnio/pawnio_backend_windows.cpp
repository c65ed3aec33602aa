// SPDX-License-Identifier: MIT
// The "pawnio" backend: SMBus transactions through PawnIO's signed driver and
// its SMBus module, for machines where Windows refuses InpOut's driver. It is
// transaction-level, like i2c-dev on Linux: the host register model stands in
// front, so the library's sequences and results stay as they are.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "adxl345.h"
#include "backend_table.h"
#include "host_block.h"
#include "own_folder_windows.h"
#include "pawnio_install.h"
#include "pawnio_target.h"

namespace kestrane::driver {

namespace {

using OpenFn = HRESULT(WINAPI*)(PHANDLE handle);
using LoadFn = HRESULT(WINAPI*)(HANDLE handle, const UCHAR* blob, SIZE_T size);
using ExecuteFn = HRESULT(WINAPI*)(HANDLE handle, PCSTR name, const ULONG64* in, SIZE_T in_size, PULONG64 out,
                                   SIZE_T out_size, PSIZE_T return_size);
using CloseFn = HRESULT(WINAPI*)(HANDLE handle);

// The signed module files, the first PawnIO accepts on this machine used:
// Intel's ICH5 and later, then AMD's and PIIX4.
struct Module {
  const wchar_t* file;
  bool piix4;
};
constexpr Module kModules[] = {{L"SmbusI801.bin", false}, {L"SmbusPIIX4.bin", true}};
constexpr const char* kModulesWhere = "https://github.com/namazso/PawnIO.Modules/releases";
constexpr uint64_t kPiix4MainPort = 0;  // the port the boards wire their SMBus devices to
// The module polls a busy controller at this interval itself.
constexpr auto kBusyPause = std::chrono::microseconds(250);

// With length -1 the first call counts the terminator too, so the string is sized one less and the
// second call puts its zero on the string's own terminator. A failed conversion reports 0 bytes
// and gives an empty string; a count of 1 is an empty text and needs no second call.
std::string Narrow(const std::wstring& wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// A file that cannot be opened gives an empty vector, just as an empty file does, and Load treats
// both as absent.
std::vector<UCHAR> ReadModule(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PawnIOLib.dll, loaded by full path from PawnIO's own folder, and one open
// handle with a module in it.
class LibSession : public pawnio::Session {
 public:
  // The handle is closed before the library is freed, because close_ points into the library. The
  // null tests cover a session whose Open stopped part way.
  ~LibSession() override {
    if (handle_ != nullptr) close_(handle_);
    if (library_ != nullptr) FreeLibrary(library_);
  }

  // Loads the library, resolves its functions, then opens the driver. On failure, whatever was
  // acquired stays in the members for the destructor to release, so the caller only has to drop
  // the session. The folder must already end in a separator, since the file name is appended
  // directly.
  bool Open(const std::wstring& folder, std::string* why) {
    const std::wstring path = folder + pawnio_install::kLibraryFile;
    // These flags limit the search for the library's own dependencies to its folder and System32,
    // leaving out the program's folder and the current directory. The first flag needs a full
    // path.
    library_ = LoadLibraryExW(path.c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library_ == nullptr) {
      *why = Narrow(path) + " cannot be loaded (error " + std::to_string(GetLastError()) +
             "): reinstall PawnIO from https://pawnio.eu";
      return false;
    }
    const auto open = Resolve<OpenFn>("pawnio_open");
    load_ = Resolve<LoadFn>("pawnio_load");
    execute_ = Resolve<ExecuteFn>("pawnio_execute");
    close_ = Resolve<CloseFn>("pawnio_close");
    if (open == nullptr || load_ == nullptr || execute_ == nullptr || close_ == nullptr) {
      *why = Narrow(path) +
             " lacks one of pawnio_open, pawnio_load, pawnio_execute, pawnio_close: reinstall PawnIO";
      return false;
    }
    const auto opened = static_cast<uint32_t>(open(&handle_));
    if (opened == pawnio::kOk) return true;
    // Clears whatever the failed call may have stored, so the destructor does not pass it to
    // close_.
    handle_ = nullptr;
    *why = opened == pawnio::kAccessDenied || opened == pawnio::kAccessDeniedNt
               ? "PawnIO opens only for a program run as administrator: run this one elevated (Run as "
                 "administrator)"
               : "PawnIO's driver did not open (" + Hex(opened) +
                     "): check that its service runs, or reinstall PawnIO";
    return false;
  }

  // The first module of kModules that is beside this DLL and fits the machine.
  const Module* Load(std::string* why) {
    const std::wstring folder = kestrane::OwnFolder();
    bool any = false;
    for (const Module& module : kModules) {
      const std::vector<UCHAR> blob = ReadModule(folder + module.file);
      if (blob.empty()) continue;
      // Set once a module file has been read, so the message after the loop can tell files that do
      // not fit from files that are not there.
      any = true;
      const auto loaded = static_cast<uint32_t>(load_(handle_, blob.data(), blob.size()));
      if (loaded == pawnio::kOk) return &module;
      // Only a not-supported result, which can arrive as a mapped NTSTATUS or as a Win32 error,
      // moves on to the next module. Another refusal ends the search: if SmbusI801.bin is rejected
      // for its signature, SmbusPIIX4.bin is not tried.
      if (loaded == pawnio::kNotSupported || loaded == pawnio::kNotSupportedWin32) continue;
      *why = "PawnIO refused the module " + Narrow(folder + module.file) + " (" + Hex(loaded) +
             "): it loads only modules signed by its maintainer; take the file from " + kModulesWhere;
      return nullptr;
    }
    *why = any ? "no PawnIO SMBus module beside " + Narrow(folder) + " fits this machine's controller"
               : "no PawnIO SMBus module in " + Narrow(folder) +
                     ": put SmbusI801.bin (Intel) or SmbusPIIX4.bin (AMD) there, from " + kModulesWhere;
    return nullptr;
  }

  // Both sizes count 64-bit words, not bytes, and are passed on unchanged. The local count starts
  // at 0, so *returned has a defined value even if the call stores none.
  uint32_t Execute(const char* function, const uint64_t* in, size_t in_words, uint64_t* out, size_t out_words,
                   size_t* returned) override {
    SIZE_T count = 0;
    const auto result =
        static_cast<uint32_t>(execute_(handle_, function, reinterpret_cast<const ULONG64*>(in), in_words,
                                       reinterpret_cast<PULONG64>(out), out_words, &count));
    *returned = count;
    return result;
  }

 private:
  // A name the library does not export comes back as null; Open tests all four pointers together
  // before it uses one.
  template <typename Fn>
  Fn Resolve(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library_, name)));
  }

  HMODULE library_ = nullptr;
  HANDLE handle_ = nullptr;
  LoadFn load_ = nullptr;
  ExecuteFn execute_ = nullptr;
  CloseFn close_ = nullptr;
};

}  // namespace

// Finds the install folder, opens the driver, loads a module, then builds the layers: the target
// over the session, the register model over the target. Each failure returns null with the reason
// set.
std::unique_ptr<PortBackend> OpenPawnIoBackend(const std::string& /*argument*/, OpenError* error) {
  const std::wstring folder = pawnio_install::Folder();
  if (folder.empty()) {
    error->reason = "PawnIO is not installed: install it from https://pawnio.eu, then try again";
    return nullptr;
  }
  auto session = std::make_unique<LibSession>();
  // Open and Load write the reason themselves. Returning here destroys the session, which closes
  // what it had opened.
  if (!session->Open(folder, &error->reason)) return nullptr;
  const Module* module = session->Load(&error->reason);
  if (module == nullptr) return nullptr;
  // The port is selected through the session before the target is built, because that step moves
  // the session away and leaves this pointer null.
  if (module->piix4) {
    const uint64_t port[1] = {kPiix4MainPort};
    uint64_t previous[1] = {};
    size_t returned = 0;
    session->Execute(pawnio::kPiix4PortSelect, port, 1, previous, 1, &returned);
  }

  auto target = std::make_shared<PawnIoTarget>(std::move(session), SystemClock(),
                                               [] { std::this_thread::sleep_for(kBusyPause); });
  // Three outcomes: yes, no, or nothing when the probe could not tell. The register model gets the
  // last as no, while the text below keeps the two apart.
  const std::optional<bool> block_read = target->ProbeBlockRead(adxl345::kDeviceAddress, adxl345::kRegDevId);
  const std::string identity = target->Identity();
  // The module call returns when the transfer is over: no bus time to model.
  auto host = std::make_unique<HostController>(
      *target, SystemClock(), HostOptions{.bit_time_ns = 0, .i2c_block_read = block_read.value_or(false)});
  std::string what = "PawnIO's " + Narrow(module->file) + (identity.empty() ? "" : " on " + identity);
  what += !block_read
              ? " cannot tell whether it offers I2C block reads (no device answered at 0x1D), so none is sent"
          : *block_read ? " offers I2C block reads"
                        : " lacks I2C block reads (a newer module has them)";
  return std::make_unique<HostBlockBackend>(target, std::move(host), what);
}

}  // namespace kestrane::driver
