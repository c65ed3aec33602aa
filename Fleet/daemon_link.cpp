// SPDX-License-Identifier: MIT
#include "daemon_link.h"

#include <unistd.h>

#include <cstring>

#include "daemon_socket.h"
#include "monotonic.h"

namespace kestrane::fleet {

namespace protocol = kestrane::daemon_protocol;
namespace socket = kestrane::daemon_socket;

// Turns one message socket into a request-and-answer link that also carries pushed data.
// ReceiveOne reads a single message and either fills in the caller's reply or runs the matching
// handler; Ask repeats it until a reply comes, Pump until nothing waits. Handlers therefore run on
// the calling thread, inside Ask as well as Pump, and one that called Ask itself could take the
// outer call's reply.
std::unique_ptr<DaemonLink> DaemonLink::Connect(const std::string& path, const char* program,
                                                Handlers handlers, std::string* why) {
  protocol::Welcome welcome;
  const int fd = socket::Connect(path, program, &welcome, why);
  if (fd < 0) return nullptr;
  return std::unique_ptr<DaemonLink>(new DaemonLink(fd, path, welcome.daemon_pid, std::move(handlers)));
}

DaemonLink::~DaemonLink() { close(fd_); }

DaemonLink::Got DaemonLink::ReceiveOne(int timeout_ms, protocol::Reply* reply) {
  unsigned char buffer[protocol::kLargestMessage];
  const ssize_t size = socket::Receive(fd_, buffer, sizeof buffer, timeout_ms);
  if (size == 0) return Got::kGone;
  if (size < 0) return Got::kNothing;
  const auto bytes = static_cast<size_t>(size);
  switch (protocol::TypeOf(buffer, bytes).value_or(protocol::Type{})) {
    case protocol::Type::kReply:
      if (const auto answer = protocol::Decode<protocol::Reply>(buffer, bytes)) {
        *reply = *answer;
        return Got::kReply;
      }
      break;
    case protocol::Type::kBatch:
      // The count comes from the message, so it is checked against the bytes received before it
      // sizes the copy.
      if (const auto batch = protocol::Decode<protocol::Batch>(buffer, bytes);
          batch && bytes >= sizeof *batch + batch->count * protocol::kSampleBytes) {
        // The buffer is reused, so the span a handler gets holds only until the next batch.
        xyz_.resize(3 * size_t{batch->count});
        std::memcpy(xyz_.data(), buffer + sizeof *batch, batch->count * protocol::kSampleBytes);
        handlers_.batch(*batch, xyz_);
      }
      break;
    case protocol::Type::kEvents:
      if (const auto events = protocol::Decode<protocol::Events>(buffer, bytes)) handlers_.events(*events);
      break;
    case protocol::Type::kCaptureEnded:
      if (const auto ended = protocol::Decode<protocol::CaptureEnded>(buffer, bytes))
        handlers_.capture_ended(ended->result);
      break;
    default:
      break;  // nothing a fleet program asked for
  }
  // Malformed and unknown messages end here too: they are skipped and the link stays up.
  return Got::kPushed;
}

std::optional<protocol::Reply> DaemonLink::Ask(const protocol::Request& request) {
  if (broken_ || !socket::Send(fd_, request, true)) {
    broken_ = true;
    return std::nullopt;
  }
  // One deadline covers the whole wait, so pushed messages don't extend it: after a batch at 1500
  // ms, 500 ms remain.
  const uint64_t deadline_us = NowUs() + kReplyTimeoutMs * kUsPerMs;
  protocol::Reply reply;
  for (uint64_t now = NowUs(); now < deadline_us; now = NowUs()) {
    // Rounded up, so 1 µs left waits 1 ms rather than polling with 0 in a busy loop.
    const auto left_ms = static_cast<int>((deadline_us - now + kUsPerMs - 1) / kUsPerMs);
    switch (ReceiveOne(left_ms, &reply)) {
      case Got::kReply:
        return reply;
      case Got::kGone:
        broken_ = true;
        return std::nullopt;
      case Got::kNothing:
      case Got::kPushed:
        break;
    }
  }
  // A late reply could pass for the next request's answer, so no further request is sent.
  broken_ = true;
  return std::nullopt;
}

bool DaemonLink::Pump() {
  protocol::Reply unasked;
  for (;;) {
    switch (ReceiveOne(0, &unasked)) {
      case Got::kNothing:
        return true;
      case Got::kGone:
        broken_ = true;
        return false;
      case Got::kPushed:
      case Got::kReply:  // none is owed: the daemon answers each request before the next is sent
        break;
    }
  }
}

}  // namespace kestrane::fleet
