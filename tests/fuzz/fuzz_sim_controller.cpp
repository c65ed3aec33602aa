// SPDX-License-Identifier: MIT
// The simulated host controller and sensor driven by arbitrary port reads and
// writes and clock steps. After each step the controller's rules are checked
// against what the harness itself saw: busy only while a transaction it
// started can still be running, status bits cleared by writing 1 and only
// those, and nothing from a START that a busy controller refused.
#include <cstdint>
#include <cstdlib>

#include "adxl345_model.h"
#include "host_controller.h"
#include "piix4_smbus.h"

namespace {

using namespace kestrane::driver;
using namespace kestrane::piix4;

class StepClock : public Clock {
 public:
  uint64_t NowNs() override { return now; }
  uint64_t now = 1'000'000'000;
};

// Input bytes, then zeros once they run out.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

constexpr uint8_t kClearable = kHostStatusComplete | kHostStatusDeviceError | kHostStatusBusError |
                               kHostStatusFailed | kHostStatusSmbAlert | kHostStatusByteDone;
constexpr uint64_t kLongestTransactionBits = 48;

void Check(bool rule) {
  if (!rule) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t setup = in.Next();
  HostOptions options;
  options.bit_time_ns = (setup & 1) ? 10'000 : 0;
  options.stuck_busy = (setup & 2) != 0;
  options.never_done = (setup & 4) != 0;
  options.no_complete = (setup & 8) != 0;
  options.i2c_block_read = (setup & 32) == 0;  // else the PIIX4 kind
  StepClock clock;
  Adxl345Model sensor(clock);
  SimulatedBus bus(sensor, (setup & 16) == 0);
  HostController host(bus, clock, options);

  bool started = false;  // a START was written since the controller last read idle
  uint64_t started_at = 0;
  // An I2C block read runs as long as the master acknowledges its bytes: it
  // has no bus-time bound, and a new START may abandon it.
  bool block_read = false;

  while (in.size > 0) {
    const uint8_t op = in.Next();
    const auto offset = static_cast<uint16_t>(in.Next() & 0x0F);
    const uint8_t value = in.Next();
    switch (op % 4) {
      case 0: {  // a status write: write-1-to-clear
        const uint8_t before = host.Read(kHostStatusOffset);
        host.Write(kHostStatusOffset, value);
        const uint8_t after = host.Read(kHostStatusOffset);
        // Acknowledging a block read's byte lets the next one in, with its BYTE_DONE (and INTR for the last).
        const uint8_t rule =
            block_read ? kClearable & ~(kHostStatusByteDone | kHostStatusComplete) : kClearable;
        Check((after & rule & value) == 0);
        Check((after & rule & ~value) == (before & rule & ~value));
        break;
      }
      case 1: {  // a control write; a START while busy must change nothing
        const uint8_t status = host.Read(kHostStatusOffset);
        const uint8_t data0 = host.Read(kHostData0Offset);
        const uint8_t data1 = host.Read(kHostData1Offset);
        host.Write(kHostControlOffset, value);
        if (value & kHostControlKill) {
          started = false;
        } else if (value & kHostControlStart) {
          const bool block_code = (value & kHostControlProtocolMask) == kProtocolI2cBlockRead;
          if ((status & kHostStatusBusy) && !block_read) {
            Check(host.Read(kHostData0Offset) == data0 && host.Read(kHostData1Offset) == data1);
            Check((host.Read(kHostStatusOffset) & kHostStatusComplete) == (status & kHostStatusComplete));
          } else {
            started = true;
            started_at = clock.now;
            block_read = block_code && options.i2c_block_read;
            // The PIIX4 kind never runs the reserved code: it is never busy with it.
            if (block_code && !options.i2c_block_read && !options.stuck_busy) {
              Check((host.Read(kHostStatusOffset) & kHostStatusBusy) == 0);
            }
          }
        }
        break;
      }
      case 2: {  // any other register: status and control writes go through the cases above
        const bool kept = offset == kHostStatusOffset || offset == kHostControlOffset;
        const auto other = static_cast<uint16_t>(kept ? offset + 1 : offset);
        if (op & 4) {
          host.Write(other, value);
        } else {
          host.Read(other);
        }
        break;
      }
      default:  // time passes: up to 2.5 ms
        clock.now += static_cast<uint64_t>(value) * 10'000;
        break;
    }
    // Busy only while a transaction that was started can still be running.
    const uint8_t status = host.Read(kHostStatusOffset);
    if (status & kHostStatusBusy) {
      Check(options.stuck_busy || started);
      Check(options.stuck_busy || options.never_done || block_read ||
            clock.now < started_at + kLongestTransactionBits * options.bit_time_ns);
    } else {
      started = false;
      block_read = false;
    }
  }
  return 0;
}
