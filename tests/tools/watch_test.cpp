// SPDX-License-Identifier: MIT
// The tool's commands in-process, where time and output can be taken apart.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "Kestrane_Gsensor.h"
#include "commands.h"
#include "decode.h"

using namespace kestrane::tool;

namespace {

// An output that stalls once, the way a stopped process or a slow
// transaction holds up the sampling loop.
class StallingBuffer : public std::stringbuf {
 protected:
  int sync() override {
    if (++syncs_ == 2) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return std::stringbuf::sync();
  }

 private:
  int syncs_ = 0;
};

}  // namespace

// Ticks missed during a stall are skipped: no burst of samples a millisecond apart.
TEST(ToolWatchSchedule, SkipsMissedTicksAfterAStall) {
  StallingBuffer buffer;
  std::ostream out(&buffer);
  std::ostringstream err;
  const std::atomic<bool> stop{false};
  RunWatch(out, err, Format::kCsv, WatchOptions{.interval_ms = 50, .count = 6}, stop);

  std::istringstream lines(buffer.str());
  std::string line;
  std::getline(lines, line);  // header
  std::vector<double> times;
  while (std::getline(lines, line)) times.push_back(std::stod(line.substr(0, line.find(','))));
  ASSERT_EQ(times.size(), 6u);
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 0.040) << "samples " << i - 1 << " and " << i;
  }
  EXPECT_GE(times[2], 0.25);  // the stall happened after the second sample
}

// The output rates as the datasheet writes them.
TEST(ToolDecode, RatesAsTheDatasheetWritesThem) {
  const std::pair<uint8_t, const char*> rates[] = {
      {0x00, "0.10 Hz"}, {0x05, "3.13 Hz"}, {0x07, "12.5 Hz"}, {0x0A, "100 Hz"}, {0x0F, "3200 Hz"}};
  for (const auto& [code, text] : rates) EXPECT_EQ(DescribeRate(code), text) << int(code);
}
