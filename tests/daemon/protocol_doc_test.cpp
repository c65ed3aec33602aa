// SPDX-License-Identifier: MIT
// docs/daemon.md describes the protocol so that another client can be
// written from it: each message's size there is the size the code sends.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "daemon_protocol.h"

namespace {

namespace protocol = kestrane::daemon_protocol;

TEST(ProtocolDoc, EachMessagesSizeIsTheCodes) {
  std::ifstream in(KESTRANE_DAEMON_DOC);
  ASSERT_TRUE(in) << KESTRANE_DAEMON_DOC;
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const struct {
    const char* name;
    size_t size;
  } messages[] = {{"Hello", sizeof(protocol::Hello)},
                  {"Welcome", sizeof(protocol::Welcome)},
                  {"Request", sizeof(protocol::Request)},
                  {"Reply", sizeof(protocol::Reply)},
                  {"Batch", sizeof(protocol::Batch)},
                  {"Events", sizeof(protocol::Events)},
                  {"Capture ended", sizeof(protocol::CaptureEnded)}};
  for (const auto& message : messages) {
    SCOPED_TRACE(message.name);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(
        doc, found, std::regex("\\*\\*" + std::string(message.name) + "\\*\\* \\([^;)]*; ([0-9]+) bytes")));
    EXPECT_EQ(std::stoul(found[1]), message.size);
  }
}

}  // namespace
