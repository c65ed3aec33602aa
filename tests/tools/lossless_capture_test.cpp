// SPDX-License-Identifier: MIT
// The tool's capture at the most the bus carries, on the simulated sensor in
// bus time: every sample, with a quarter of the FIFO to spare at least. The
// usual most is 5 of 32 on Linux and under Wine; Wine's scheduler has held
// the process for up to 20 ms (16 samples) in 30 s. Alone (RUN_SERIAL): an
// 800 Hz capture keeps the bus two-thirds busy.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "run_tool.h"

namespace {

TEST(ToolCaptureAt800Hz, ThreeRunsLoseNothing) {
#ifdef KESTRANE_SANITIZE
  GTEST_SKIP() << "the sanitizers' slowness is not a capture's";
#endif
  const std::regex summary("; 0 lost; FIFO at most ([0-9]+) of");
  for (int run_number = 0; run_number < 3; ++run_number) {
    SCOPED_TRACE(run_number);
    const ToolRun run = RunTool({"--format", "csv", "capture", "--rate", "800", "--seconds", "5"},
                                {"KESTRANE_SIM_TIMING=bus"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 4001u);
    std::smatch fill;
    ASSERT_TRUE(std::regex_search(run.err, fill, summary)) << run.err;
    EXPECT_LE(std::stoi(fill[1]), 24) << run.err;
  }
}

}  // namespace
