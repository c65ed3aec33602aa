// SPDX-License-Identifier: MIT
// The driver's four exports, served by the backend chosen once per load.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "backend.h"
#include "host_block.h"
#include "inpoutx64.h"
#include "selected_sensor.h"
#include "tell.h"

namespace {

using kestrane::driver::PortBackend;

// "libinpoutx64", "inpoutx64", "Kestrane_PawnIO": the file name without its suffix.
const std::string kDriverName =
    std::string(KESTRANE_THIS_DRIVER_FILE).substr(0, std::string_view(KESTRANE_THIS_DRIVER_FILE).find('.'));

// The reason echoes setting values as they were given: keep the line one line
// of plain text, whatever bytes or length they had.
std::string OneLine(const std::string& reason) {
  constexpr size_t kLongest = 300;
  std::string line;
  for (size_t i = 0; i < reason.size() && i < kLongest; ++i) {
    const auto ch = static_cast<unsigned char>(reason[i]);
    if (ch >= 0x20 && ch < 0x7F) {
      line += static_cast<char>(ch);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", ch);
      line += code;
    }
  }
  return reason.size() > kLongest ? line + "..." : line;
}

std::string g_open_failure;  // why the backend did not open, once it was tried

std::unique_ptr<PortBackend> OpenFromEnvironment() {
  kestrane::driver::OpenError error;
  auto backend = kestrane::driver::OpenBackend(kestrane::SelectedPortDriver(), &error);
  if (!backend) {
    g_open_failure = OneLine(error.reason);
    kestrane::driver::Tell(kDriverName + ": not open: " + g_open_failure);
  }
  return backend;
}

// Copies `text` into the caller's buffer, cut to fit and terminated.
void CopyOut(const std::string& text, char* why, uint32_t why_size) {
  if (why == nullptr || why_size == 0) return;
  const size_t length = std::min<size_t>(text.size(), why_size - 1);
  std::memcpy(why, text.data(), length);
  why[length] = '\0';
}

// Opened at the first call of an entry point, not when the library is mapped:
// a Windows DLL's static constructors run under the loader lock, where opening
// files or waiting is unsafe. Each load still reads the settings afresh.
PortBackend* Backend() {
  static const std::unique_ptr<PortBackend> backend = OpenFromEnvironment();
  return backend.get();
}

}  // namespace

extern "C" void Out32(uint16_t port, uint16_t value) {
  if (PortBackend* backend = Backend()) backend->Out(port, static_cast<uint8_t>(value & 0xFF));
}

extern "C" uint16_t Inp32(uint16_t port) {
  PortBackend* backend = Backend();
  return backend ? backend->In(port) : kestrane::driver::kUnclaimedPortValue;
}

extern "C" int IsInpOutDriverOpen(void) { return Backend() ? 1 : 0; }

extern "C" int IsXP64Bit(void) { return sizeof(void*) == 8 ? 1 : 0; }

extern "C" int KestraneHostFeatures(uint32_t* features, char* why, uint32_t why_size) {
  PortBackend* backend = Backend();
  uint32_t bits = 0;
  std::string text;
  if (features == nullptr || backend == nullptr || !backend->HostFeatures(&bits, &text)) return 0;
  *features = bits;
  CopyOut(text, why, why_size);
  return 1;
}

extern "C" int KestraneOpenFailure(char* why, uint32_t why_size) {
  if (Backend() != nullptr) return 0;
  CopyOut(g_open_failure, why, why_size);
  return 1;
}
