// SPDX-License-Identifier: MIT
// The daemon's status fits one message however many clients it serves: past
// its bound they are counted, not listed (some 700 once made it too long to
// send, and `kestrane-gsensor daemon` failed).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "daemon_protocol.h"
#include "sensor_owner.h"

namespace {

using kestrane::daemon::SensorOwner;

TEST(DaemonStatus, ManyClientsAreCountedPastTheBound) {
  SensorOwner owner;
  constexpr int kClients = 700;
  for (int i = 0; i < kClients; ++i)
    owner.Join(100 + i, "a-program-with-a-long-name (pid " + std::to_string(100000 + i) + ")");
  const std::string text = owner.Status({});
  EXPECT_LE(text.size(), kestrane::daemon_protocol::kMostStatusBytes);
  const nlohmann::json status = nlohmann::json::parse(text);
  const size_t listed = status["clients"].size();
  EXPECT_GT(listed, 0u);
  EXPECT_EQ(listed + status.value("clients_not_listed", size_t{0}), static_cast<size_t>(kClients));
}

}  // namespace
