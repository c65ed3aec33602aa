// SPDX-License-Identifier: MIT
// The shared simulated sensor's file as anything may have left it (another
// program, a disk error, a hand edit): opening it and working the sensor never
// crashes or reads outside the state, and the sensor then answers as a sound
// one does: its identity, a FIFO count in range, samples after measuring.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "adxl345.h"
#include "adxl345_model.h"
#include "device_store.h"
#include "shared_layout.h"

using namespace kestrane::driver;
using namespace kestrane::adxl345;

namespace {

class FuzzClock : public Clock {
 public:
  uint64_t NowNs() override { return now_ns; }
  uint64_t now_ns = 1'000'000'000;
};

std::string DeviceFile() {
  static const std::string path = [] {
    char dir[] = "/tmp/kestrane-fuzz-store-XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    setenv("XDG_RUNTIME_DIR", dir, 1);
    const std::string folder = std::string(dir) + "/kestrane-gsensor";
    mkdir(folder.c_str(), 0700);
    return folder + "/" + SharedObjectName("fuzz");
  }();
  return path;
}

uint8_t Read(Adxl345Model& sensor, uint8_t reg) {
  uint8_t value = 0;
  if (!sensor.ReadBurst(reg, &value, 1)) abort();
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Mostly files of the right size with a sound header, so the state behind it is what varies.
  std::vector<uint8_t> bytes(data, data + size);
  if (!bytes.empty() && bytes[0] % 4 != 0) {
    bytes.resize(sizeof(SharedLayout));
    SharedLayout header{};
    header.magic = kSharedMagic;
    header.version = kSharedLayoutVersion;
    header.size = sizeof(SharedLayout);
    std::memcpy(bytes.data(), &header, offsetof(SharedLayout, active));
  }
  if (bytes.size() >= sizeof(SharedLayout)) {
    // The lock and claim words are the lock's own, tested apart: a live
    // process's token there would only make every access wait its limit.
    std::memset(bytes.data() + offsetof(SharedLayout, holder), 0, sizeof(LockWord));
    std::memset(bytes.data() + offsetof(SharedLayout, claim), 0, sizeof(LockWord));
  }
  std::ofstream(DeviceFile(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  chmod(DeviceFile().c_str(), 0600);

  std::string reason;
  std::shared_ptr<DeviceStore> store = OpenDeviceStore("shared:fuzz", &reason);
  if (!store) abort();  // a bad file is replaced, never a reason to fail
  FuzzClock clock;
  Adxl345Model sensor(clock, store);
  // An unplugged part is a sound state, but one that answers nothing.
  sensor.SetPlugged(true);
  uint8_t all[64];
  if (!sensor.ReadBurst(0, all, sizeof all)) abort();
  if (Read(sensor, kRegDevId) != kDeviceId) abort();
  // A sound device may measure already, at any rate: 100 Hz makes a sample
  // due within the 50 ms below.
  sensor.Write(kRegBwRate, kBwRateReset);
  sensor.Write(kRegFifoCtl, kFifoModeStream);
  sensor.Write(kRegPowerCtl, kPowerCtlMeasure);
  clock.now_ns += 50'000'000;
  // The FIFO and the output registers hold one more than the FIFO's depth.
  if ((Read(sensor, kRegFifoStatus) & kFifoStatusEntriesMask) > kFifoCapacity) abort();
  if ((Read(sensor, kRegIntSource) & kIntDataReady) == 0) abort();  // measuring samples at once
  uint8_t sample[6];
  if (!sensor.ReadBurst(kRegDataX0, sample, sizeof sample)) abort();
  return 0;
}
