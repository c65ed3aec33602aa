// SPDX-License-Identifier: MIT
// The publisher's disk thread when the disk refuses: it tries again later,
// not at once, and says each cause once.
#include "mqtt_publisher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "event_journal.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrane::fleet;

// The log the publisher writes from its threads, read by the test.
class LockedLog : public std::stringbuf {
 public:
  std::string Text() {
    std::lock_guard lock(mutex_);
    return str();
  }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    std::lock_guard lock(mutex_);
    return std::stringbuf::overflow(c);
  }

 private:
  std::recursive_mutex mutex_;  // xsputn may call overflow
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Its folder gone, the journal cannot be written anew; that once spun two
// cores, logging some 15 000 lines a second.
TEST(MqttPublisherDisk, ADiskThatRefusesIsTriedAgainLaterAndSaidOnce) {
  char folder[] = "/tmp/kestrane-publisher-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string why;
  auto journal = EventJournal::Open(folder, 1, &why);
  ASSERT_TRUE(journal) << why;
  LockedLog buffer;
  std::ostream log(&buffer);
  // No broker there: the events wait in the journal.
  MqttSettings settings{.host = "127.0.0.1", .port = 1, .topic_prefix = "kestrane/test/gsensor"};
  auto publisher = MqttPublisher::Start(settings, std::move(journal), log, &why);
  ASSERT_TRUE(publisher) << why;
  fs::remove_all(folder);
  // Past its bound of one, the oldest is dropped and the file must be written anew.
  publisher->PublishEvents({{{"kind", "tap"}}, {{"kind", "tap"}}, {{"kind", "tap"}}});
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const std::string said = buffer.Text();
  EXPECT_EQ(Count(said, "cannot write"), 1u) << said.substr(0, 2000);
  publisher.reset();
  fs::remove_all(folder);
}

}  // namespace
