// SPDX-License-Identifier: MIT
// The Modbus TCP server: read-only input registers for a bounded number of
// masters, in the fleet client's own loop. The frames are gathered here,
// without ever blocking, so a master that sends half a frame holds nobody
// up; libmodbus answers the whole ones.
#pragma once

#include <poll.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct _modbus;

namespace kestrane::fleet {

struct ModbusSettings {
  std::string address{};  // as the metrics endpoint takes it: PORT (loopback), HOST:PORT, [IPv6]:PORT
  // The unit id it answers to besides 0xFF, which addresses a TCP server itself.
  uint8_t unit = 1;
  unsigned masters = 16;  // the most connected at once
};

class ModbusServer {
 public:
  // A master that sends nothing this long is let go, its place freed ...
  static constexpr uint64_t kIdleUs = 60'000'000;
  // ... and so is one whose frame, once begun, is not whole within this.
  static constexpr uint64_t kFrameUs = 2'000'000;
  static constexpr unsigned kMostMasters = 256;

  using Fill = std::function<void(std::span<uint16_t>)>;
  using Say = std::function<void(const std::string&)>;
  // Listens at `settings.address`; `fill` writes the registers (as many as
  // modbus_map::RegisterCount()) before each answer; `say` logs a line.
  // nullptr with `why`.
  static std::unique_ptr<ModbusServer> Open(const ModbusSettings& settings, Fill fill, Say say,
                                            std::string* why);
  static bool Check(const std::string& address, std::string* why);
  ~ModbusServer();
  ModbusServer(const ModbusServer&) = delete;
  ModbusServer& operator=(const ModbusServer&) = delete;

  // What the loop polls: the listening socket, then each master's.
  void AddPollFds(std::vector<pollfd>& polled) const;
  // `polled` as AddPollFds added it, after the poll; `now_us` on the monotonic clock.
  void Serve(std::span<const pollfd> polled, uint64_t now_us);
  // When the next master is let go, if any is connected.
  std::optional<uint64_t> DueUs() const;

  const std::string& Address() const { return address_; }
  size_t Masters() const { return masters_.size(); }

 private:
  // The longest Modbus TCP frame: a 7-byte header and a 253-byte PDU.
  static constexpr size_t kMostFrame = 260;
  struct Master {
    int fd = -1;
    std::array<uint8_t, kMostFrame> frame{};
    size_t held = 0;  // bytes of the frame so far
    uint64_t idle_until_us = 0;
    uint64_t frame_until_us = 0;  // 0: no frame begun
  };

  ModbusServer(const ModbusSettings& settings, Fill fill, Say say)
      : settings_(settings), fill_(std::move(fill)), say_(std::move(say)) {}
  void Accept(uint64_t now_us);
  // False when the master is to be let go.
  bool Read(Master& master, uint64_t now_us);
  bool Answer(const Master& master, size_t length);

  ModbusSettings settings_;
  Fill fill_;
  Say say_;
  int listener_ = -1;
  std::string address_;
  _modbus* context_ = nullptr;
  std::vector<uint16_t> registers_;
  std::vector<Master> masters_;
  bool refusing_ = false;  // said once, until a place is free again
};

}  // namespace kestrane::fleet
