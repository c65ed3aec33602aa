// SPDX-License-Identifier: MIT
#include "modbus_server.h"

#include <modbus/modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "listen_address.h"
#include "modbus_map.h"

namespace kestrane::fleet {

namespace {

constexpr const char* kOption = "--modbus";
// The MBAP header: transaction, protocol (0 for Modbus), the length of what
// follows it, the unit id; then the PDU, its function code first.
constexpr size_t kLengthAt = 4, kUnitAt = 6, kFunctionAt = 7;
constexpr size_t kBeforeLength = 6;
// A read of input registers: function, address, count.
constexpr size_t kReadPduBytes = 5;
constexpr int kBacklog = 16;
// Reads of one master's socket in one turn of the loop, each up to a frame long.
constexpr int kReadsPerTurn = 8;

uint16_t BigEndian(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

}  // namespace

bool ModbusServer::Check(const std::string& address, std::string* why) {
  sockaddr_storage where{};
  return ResolveListenAddress(kOption, address, &where, why);
}

std::unique_ptr<ModbusServer> ModbusServer::Open(const ModbusSettings& settings, Fill fill, Say say,
                                                 std::string* why) {
  sockaddr_storage where{};
  if (!ResolveListenAddress(kOption, settings.address, &where, why)) return nullptr;
  std::unique_ptr<ModbusServer> server(new ModbusServer(settings, std::move(fill), std::move(say)));
  server->registers_.resize(modbus_map::RegisterCount());
  // A context only to frame the answers: each is sent on the master's socket, set before it.
  server->context_ = modbus_new_tcp(nullptr, 0);
  if (server->context_ == nullptr) {
    *why = std::string("libmodbus: ") + modbus_strerror(errno);
    return nullptr;
  }
  const socklen_t size = where.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  const int fd = socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  server->listener_ = fd;
  const int on = 1;
  socklen_t bound_size = sizeof where;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&where), size) != 0 || listen(fd, kBacklog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&where), &bound_size) != 0) {
    *why = std::string(kOption) + " " + settings.address + ": cannot listen there (" + std::strerror(errno) +
           ")";
    return nullptr;
  }
  server->address_ = AddressText(where);
  return server;
}

ModbusServer::~ModbusServer() {
  for (const Master& master : masters_) close(master.fd);
  if (listener_ >= 0) close(listener_);
  if (context_ != nullptr) {
    modbus_set_socket(context_, -1);
    modbus_free(context_);
  }
}

void ModbusServer::AddPollFds(std::vector<pollfd>& polled) const {
  polled.push_back({listener_, POLLIN, 0});
  for (const Master& master : masters_) polled.push_back({master.fd, POLLIN, 0});
}

std::optional<uint64_t> ModbusServer::DueUs() const {
  std::optional<uint64_t> due;
  for (const Master& master : masters_) {
    const uint64_t until = master.frame_until_us != 0 ? std::min(master.idle_until_us, master.frame_until_us)
                                                      : master.idle_until_us;
    due = std::min(due.value_or(until), until);
  }
  return due;
}

void ModbusServer::Serve(std::span<const pollfd> polled, uint64_t now_us) {
  // The masters as AddPollFds listed them; those accepted since wait for the next turn.
  std::vector<bool> gone(masters_.size(), false);
  for (size_t i = 0; i < masters_.size(); ++i) {
    Master& master = masters_[i];
    const bool ready = i + 1 < polled.size() && polled[i + 1].fd == master.fd && polled[i + 1].revents != 0;
    if (ready && !Read(master, now_us)) {
      gone[i] = true;
      continue;
    }
    const bool late =
        now_us >= master.idle_until_us || (master.frame_until_us != 0 && now_us >= master.frame_until_us);
    gone[i] = late;
  }
  for (size_t i = masters_.size(); i-- > 0;) {
    if (!gone[i]) continue;
    close(masters_[i].fd);
    masters_.erase(masters_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (masters_.size() < settings_.masters) refusing_ = false;
  if (!polled.empty() && (polled[0].revents & POLLIN) != 0) Accept(now_us);
}

void ModbusServer::Accept(uint64_t now_us) {
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // none left (or one that went before it was taken)
    if (masters_.size() >= settings_.masters) {
      // Refused outright, not left waiting: its master sees why at once and can try elsewhere.
      close(fd);
      if (!refusing_)
        say_(std::to_string(masters_.size()) + " Modbus masters are connected, the most --modbus-masters " +
             "lets in: refusing more until one leaves");
      refusing_ = true;
      continue;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    masters_.push_back({.fd = fd, .idle_until_us = now_us + kIdleUs});
  }
}

bool ModbusServer::Read(Master& master, uint64_t now_us) {
  // A master that never pauses gets its turn and no more: the loop comes back to it.
  for (int reads = 0; reads < kReadsPerTurn; ++reads) {
    const ssize_t got =
        recv(master.fd, master.frame.data() + master.held, master.frame.size() - master.held, 0);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (master.held == 0) master.frame_until_us = now_us + kFrameUs;
    master.held += static_cast<size_t>(got);
    master.idle_until_us = now_us + kIdleUs;
    // Every whole frame held, in order; what follows the last is the next one's start.
    while (master.held >= kBeforeLength) {
      const size_t follows = BigEndian(&master.frame[kLengthAt]);
      const bool modbus = BigEndian(&master.frame[2]) == 0;
      if (!modbus || follows < 2 || kBeforeLength + follows > kMostFrame)
        return false;  // not a Modbus master
      const size_t length = kBeforeLength + follows;
      if (master.held < length) break;
      if (!Answer(master, length)) return false;
      std::memmove(master.frame.data(), master.frame.data() + length, master.held - length);
      master.held -= length;
      master.frame_until_us = master.held == 0 ? 0 : now_us + kFrameUs;
    }
  }
  return true;
}

bool ModbusServer::Answer(const Master& master, size_t length) {
  const uint8_t* request = master.frame.data();
  modbus_set_socket(context_, master.fd);
  const auto refuse = [&](unsigned exception) {
    return modbus_reply_exception(context_, request, exception) > 0;
  };
  const uint8_t unit = request[kUnitAt];
  if (unit != settings_.unit && unit != MODBUS_TCP_SLAVE) return refuse(MODBUS_EXCEPTION_GATEWAY_TARGET);
  if (request[kFunctionAt] != MODBUS_FC_READ_INPUT_REGISTERS)
    return refuse(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
  if (length - kFunctionAt != kReadPduBytes) return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
  const uint16_t address = BigEndian(&request[kFunctionAt + 1]);
  const uint16_t count = BigEndian(&request[kFunctionAt + 3]);
  // A count out of the protocol's bounds is libmodbus's to refuse (illegal value); one
  // within them that reaches past the figures or between the encodings is ours.
  if (count >= 1 && count <= MODBUS_MAX_READ_REGISTERS && !modbus_map::Served(address, count))
    return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
  fill_(registers_);
  modbus_mapping_t mapping{};
  mapping.nb_input_registers = static_cast<int>(registers_.size());
  mapping.tab_input_registers = registers_.data();
  return modbus_reply(context_, request, static_cast<int>(length), &mapping) > 0;
}

}  // namespace kestrane::fleet
