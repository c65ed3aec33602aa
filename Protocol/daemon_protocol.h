// SPDX-License-Identifier: MIT
// The messages between kestrane-gsensord and its clients, one per
// SOCK_SEQPACKET datagram. Each is a fixed layout in the machine's own byte
// order with every padding byte named (both ends are on one host); a batch
// is followed by its samples. docs/daemon-protocol.md describes them for
// writers of other clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

namespace kestrane::daemon_protocol {

// A client whose major differs is refused; a newer minor only adds.
inline constexpr uint16_t kMajor = 1;
inline constexpr uint16_t kMinor = 0;
inline constexpr uint32_t kMagic = 0x4453474B;  // "KGSD"

enum class Type : uint16_t {
  kHello = 1,         // client: first message
  kWelcome = 2,       // daemon: the answer to the hello
  kRequest = 3,       // client: one operation
  kReply = 4,         // daemon: its answer, in the order the requests came
  kBatch = 5,         // daemon: samples of the client's capture subscription
  kEvents = 6,        // daemon: latched events, to an events subscriber
  kStatusText = 7,    // daemon: the answer to Op::kStatus, JSON
  kCaptureEnded = 8,  // daemon: the capture stopped under a subscriber (a failed transaction)
};

enum class Op : uint16_t {
  kRead = 1,          // reg -> value
  kWrite = 2,         // reg, value
  kInit = 3,          // InitAccelerometer
  kAxes = 4,          // -> x, y, z (one coherent sample)
  kHostFeatures = 5,  // -> features
  kCaptureStart = 6,  // rate, range_g, full_resolution, latency_ms
  kCaptureStop = 7,   //
  kEventsStart = 8,   // latency_ms: how often the daemon looks
  kEventsStop = 9,    //
  kStatus = 10,       // -> one kStatusText message instead of a kReply
};

struct Head {
  Type type;
  uint16_t reserved;
};

struct Hello {
  Head head{Type::kHello, 0};
  uint32_t magic = kMagic;
  uint16_t major = kMajor;
  uint16_t minor = kMinor;
  uint32_t reserved = 0;
  char program[32] = {};  // for the daemon's log and status only
};

struct Welcome {
  Head head{Type::kWelcome, 0};
  uint32_t magic = kMagic;
  uint16_t major = kMajor;
  uint16_t minor = kMinor;
  int32_t accepted = 0;  // 1, or 0 with `text` saying why
  uint32_t daemon_pid = 0;
  uint32_t reserved = 0;
  char sensor[64] = {};  // which sensor it serves: "sim shared", "ioport", ...
  char text[160] = {};
};

struct Request {
  Head head{Type::kRequest, 0};
  Op op{};
  uint8_t reg = 0;
  uint8_t value = 0;
  uint8_t rate = 0;  // BW_RATE code
  uint8_t range_g = 0;
  uint8_t full_resolution = 0;
  uint8_t reserved = 0;
  uint16_t latency_ms = 0;
  uint16_t reserved2 = 0;
};

struct Reply {
  Head head{Type::kReply, 0};
  Op op{};
  uint16_t reserved = 0;
  int32_t result = 0;  // the library's result codes
  uint8_t value = 0;
  uint8_t reserved2 = 0;
  int16_t x = 0, y = 0, z = 0;
  uint32_t features = 0;
  // kCaptureStart: the engine index of the first sample this client gets.
  uint64_t first_n = 0;
  // Who holds what a busy (-2) refusal was about, for the user.
  char holder[128] = {};
};

// One drain of the FIFO as one client sees it. Indices are the daemon's
// capture's; `lost_before` samples before `first_n` never reached this
// client, `dropped` of them because it fell behind (the rest the sensor lost).
struct Batch {
  Head head{Type::kBatch, 0};
  uint16_t count = 0;
  uint16_t reserved = 0;
  uint64_t first_n = 0;
  uint64_t lost_before = 0;
  uint64_t dropped = 0;
  double first_monotonic_s = 0;  // CLOCK_MONOTONIC, as measured by the engine's fit
  double first_utc_s = 0;
  double period_s = 0;  // the part's own, as measured
  double nominal_rate_hz = 0;
  double g_per_count = 0;
  uint32_t highest_fill = 0;  // the FIFO's highest fill at a drain, since the capture started
  uint32_t reserved2 = 0;
  double drained_monotonic_s = 0;  // when the drain that brought them ended: the daemon's delay starts there
  // followed by `count` samples of three int16_t counts: x, y, z
};
inline constexpr size_t kSampleBytes = 3 * sizeof(int16_t);
// At most one FIFO's worth per batch: a drain never holds more.
inline constexpr size_t kMostBatchSamples = 64;
inline constexpr size_t kLargestMessage = sizeof(Batch) + kMostBatchSamples * kSampleBytes;
// The status text at most: past it the clients are counted, not listed, so it
// always fits one message of the socket and a reader's buffer of 64 KiB.
inline constexpr size_t kMostStatusBytes = 32 * 1024;

struct Events {
  Head head{Type::kEvents, 0};
  uint8_t bits = 0;            // INT_SOURCE's latched event bits
  uint8_t act_tap_status = 0;  // ACT_TAP_STATUS read just before
  uint16_t reserved = 0;
  double monotonic_s = 0;  // when INT_SOURCE was read
};

struct CaptureEnded {
  Head head{Type::kCaptureEnded, 0};
  int32_t result = 0;  // why, as a result code
};

template <typename T>
concept Message = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>;

// The message in `bytes` if it is a whole T of its type; a shorter one, or
// another type, is not.
template <Message T>
std::optional<T> Decode(const void* bytes, size_t size) {
  if (size < sizeof(T)) return std::nullopt;
  T message;
  std::memcpy(&message, bytes, sizeof(T));
  if (message.head.type != T{}.head.type) return std::nullopt;
  return message;
}

inline std::optional<Type> TypeOf(const void* bytes, size_t size) {
  if (size < sizeof(Head)) return std::nullopt;
  Head head;
  std::memcpy(&head, bytes, sizeof(Head));
  return head.type;
}

// The fixed layouts, as the protocol's description gives them.
static_assert(sizeof(Hello) == 48 && sizeof(Welcome) == 248 && sizeof(Request) == 16);
static_assert(sizeof(Reply) == 160 && sizeof(Batch) == 88 && sizeof(Events) == 16 &&
              sizeof(CaptureEnded) == 8);

}  // namespace kestrane::daemon_protocol
