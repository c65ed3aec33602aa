// SPDX-License-Identifier: MIT
// The live view's core: its sample memory, the chart's geometry (a spike kept,
// a loss marked and never drawn over, the scales, the cursor), its feeds
// (fakes for the timing, the real library on the simulated sensor for what
// it changes and puts back) and its export.
#include "live_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <vector>

#include "adxl345.h"

using namespace kestrane::live;
namespace reg = kestrane::adxl345;

namespace {

// NaN compares unequal even to itself, so the tests recognise a loss with std::isnan and never
// with ==.
constexpr double kLost = std::numeric_limits<double>::quiet_NaN();
// 600 columns by 200 rows. The 4000-sample charts at 400 Hz span 10 s here, so about 6.7 samples
// share a column; the column numbers expected below follow from that ratio.
constexpr Rect kPlot{40, 10, 600, 200};

// Builds a ring from a Z series with X and Y held constant. A kLost entry goes in as a loss of the
// whole sample, not of Z alone. The capacity of 8000 exceeds the longest series used here, 4000,
// so nothing is pushed out.
SampleRing RingOf(const std::vector<double>& z, double x = 0, double y = 0) {
  SampleRing ring(8000);
  for (const double value : z) {
    if (std::isnan(value)) {
      ring.PushLost(1);
    } else {
      ring.Push({x, y, value});
    }
  }
  return ring;
}

// Looks only at the points of the lines, not at the segments between them, and needs the exact
// pixel row. A peak that was averaged away or skipped therefore fails. Axis 0 is X, 1 is Y and 2
// is Z.
bool TraceReaches(const ChartFrame& frame, int axis, int row) {
  for (const auto& line : frame.traces[axis]) {
    for (const Point& p : line) {
      if (p.y == row) return true;
    }
  }
  return false;
}

// The total counts losses and overwritten samples too: 6 pushed, 10 lost and 1 pushed make 17,
// while only the capacity of 4 is kept. Asking Newest for 10 values of axis 2 yields those 4,
// oldest first: three losses, then 99.
TEST(SampleRing, KeepsTheNewestAndCountsEverySample) {
  SampleRing ring(4);
  for (int i = 0; i < 6; ++i) ring.Push({0, 0, double(i)});
  ring.PushLost(10);  // more than it holds
  ring.Push({0, 0, 99});
  EXPECT_EQ(ring.Size(), 4u);
  EXPECT_EQ(ring.Total(), 17u);
  const std::vector<double> z = ring.Newest(2, 10);
  ASSERT_EQ(z.size(), 4u);
  EXPECT_TRUE(std::isnan(z[0]) && std::isnan(z[2]));
  EXPECT_EQ(z[3], 99);
}

TEST(Chart, AOneSampleSpikeIn12000PointsIsDrawnIn600Columns) {
  // 10 s at 400 Hz: 4000 samples an axis, three axes.
  std::vector<double> z(4000, 1.0);
  // Falls in column 2345 * 600 / 4000 = 351, among six or seven samples of 1.0. Averaging the
  // column, or taking one sample from it, could hide the spike.
  z[2345] = 3.0;
  const ChartFrame frame = LayOutChart(RingOf(z), 400, kPlot, kYScales[0]);
  ASSERT_GT(frame.g_high, 3.0);
  // The value-to-row mapping, worked independently: g_high lies on the top row and g_low on the
  // last, height - 1 rows below. If the scale ran from 0 to 4 g, 3 g would fall round(1 / 4 * 199)
  // = 50 rows below the top.
  EXPECT_TRUE(TraceReaches(frame, 2,
                           kPlot.top + int(std::lround((frame.g_high - 3.0) / (frame.g_high - frame.g_low) *
                                                       (kPlot.height - 1)))));
  EXPECT_TRUE(frame.losses.empty());
  EXPECT_EQ(frame.traces[2].size(), 1u);  // one unbroken line
}

TEST(Chart, ALossIsMarkedWhereItHappenedAndNoLineCrossesIt) {
  std::vector<double> z(4000, 1.0);
  // Samples 2000 to 2009 cover columns 300 to 301 (2009 * 600 / 4000 = 301.35), which is why the
  // band may be at most one column wider than its first.
  for (int i = 2000; i < 2010; ++i) z[i] = kLost;
  const ChartFrame frame = LayOutChart(RingOf(z), 400, kPlot, kYScales[0]);
  ASSERT_EQ(frame.losses.size(), 1u);
  const auto [first, last] = frame.losses[0];
  EXPECT_EQ(first, kPlot.left + 300);  // half way
  EXPECT_LE(last - first, 1);
  // The trace must break into two lines, and the strict comparisons keep both ends out of the
  // marked columns.
  ASSERT_EQ(frame.traces[2].size(), 2u);
  EXPECT_LT(frame.traces[2][0].back().x, first);
  EXPECT_GT(frame.traces[2][1].front().x, last);
}

TEST(Chart, Scales) {
  std::vector<double> z(4000, 1.0);
  z[10] = 0.9;
  z[20] = 1.3;
  // X and Y are set to 1.0 so that Z alone decides the fitted range. Left at RingOf's zeros, a fit
  // over the three axes would span at least 1.3 g and miss the limit of 1.0 checked below.
  const ChartFrame automatic = LayOutChart(RingOf(z, 1.0, 1.0), 400, kPlot, kYScales[0]);
  EXPECT_LT(automatic.g_low, 0.9);
  EXPECT_GT(automatic.g_high, 1.3);
  EXPECT_LT(automatic.g_high - automatic.g_low, 1.0);  // fitted, not +-2 g
  ASSERT_GE(automatic.g_ticks.size(), 2u);
  EXPECT_EQ(automatic.g_ticks.front().position, kPlot.Bottom());  // the ends are marks

  z[30] = 5.0;  // beyond +-4 g: drawn on the edge
  const ChartFrame fixed = LayOutChart(RingOf(z), 400, kPlot, kYScales[2]);
  EXPECT_EQ(fixed.g_low, -4);
  EXPECT_EQ(fixed.g_high, 4);
  EXPECT_EQ(fixed.g_ticks.front().label, "-4");
  EXPECT_EQ(fixed.g_ticks.back().label, "4");
  // No other sample exceeds 1.3 g, so only the 5 g one, held at the edge, can put a point on the
  // top row.
  EXPECT_TRUE(TraceReaches(fixed, 2, kPlot.top));

  ASSERT_FALSE(fixed.t_ticks.empty());
  EXPECT_EQ(fixed.t_ticks.front().label, "-10 s");
  EXPECT_EQ(fixed.t_ticks.front().position, kPlot.left);
  EXPECT_EQ(fixed.t_ticks.back().label, "0 s");
  EXPECT_EQ(fixed.t_ticks.back().position, kPlot.Right());
}

TEST(Chart, AFewSecondsFillTheRightHandPart) {
  // 100 samples at 40 Hz last 2.5 s, which is 150 of the 600 columns at 1.5 columns a sample. The
  // first lands in column 450 and the last at 450 + 99 * 1.5 = 598, one short of the right edge.
  const ChartFrame frame = LayOutChart(RingOf(std::vector<double>(100, 1.0)), 40, kPlot, kYScales[0]);
  ASSERT_EQ(frame.traces[2].size(), 1u);
  EXPECT_EQ(frame.traces[2][0].front().x, kPlot.left + 450);  // 2.5 of 10 s
  EXPECT_EQ(frame.traces[2][0].back().x, kPlot.Right() - 1);
}

TEST(Chart, TheCursorReadsTheSampleUnderIt) {
  std::vector<double> z(4000);
  // Each value is its own index, so the Z read back tells which sample the cursor found.
  for (size_t i = 0; i < z.size(); ++i) z[i] = double(i);
  for (int i = 1000; i < 1010; ++i) z[i] = kLost;  // column 150, whole
  const SampleRing ring = RingOf(z, 0.5, -0.25);
  // The right edge itself still belongs to the plot. The tolerances, 8 samples or 0.02 s at 400
  // Hz, allow for one column's 6.7 samples.
  const auto newest = ReadAt(ring, 400, kPlot, kPlot.Right());
  ASSERT_TRUE(newest);
  EXPECT_NEAR(newest->seconds_ago, 0, 0.02);
  EXPECT_NEAR(newest->sample.z, 3999, 8);
  EXPECT_EQ(newest->sample.x, 0.5);
  EXPECT_EQ(newest->sample.y, -0.25);
  const auto oldest = ReadAt(ring, 400, kPlot, kPlot.left);
  ASSERT_TRUE(oldest);
  EXPECT_NEAR(oldest->seconds_ago, 10, 0.02);
  // A loss under the cursor is still a result: the optional holds a sample whose Lost() is true.
  // It is empty only outside the plot or when the ring has no samples, as the next two checks
  // show.
  EXPECT_TRUE(ReadAt(ring, 400, kPlot, kPlot.left + 150)->sample.Lost());
  EXPECT_FALSE(ReadAt(ring, 400, kPlot, kPlot.left - 1));
  EXPECT_FALSE(ReadAt(SampleRing(8), 400, kPlot, kPlot.Right()));
}

TEST(Chart, SpectrumToHalfTheRateWithItsPeak) {
  std::vector<double> samples(512);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.1 * std::sin(2 * std::numbers::pi * 37 * i / 400.0);
  // 512 samples at 400 Hz give bins 0.78 Hz apart, about 2.3 columns each. The tone at 37 Hz lies
  // between bins 47 (36.72 Hz) and 48 (37.5 Hz); the nearer one is at 110.0 columns against the
  // expected 110.8, inside the tolerance of one.
  const SpectrumFrame frame = LayOutSpectrum(ComputeSpectrum(samples, 400), 400, kPlot);
  EXPECT_EQ(frame.trace.front().x, kPlot.left);
  EXPECT_EQ(frame.trace.back().x, kPlot.Right());
  EXPECT_NEAR(frame.peak.x, kPlot.left + 37.0 / 200 * (kPlot.width - 1), 1);
  EXPECT_LT(frame.peak.y, kPlot.top + kPlot.height / 4);  // the tallest, near the top
  EXPECT_EQ(frame.f_ticks.back().label, "200 Hz");
}

// A library whose calls a test scripts: the capture engine's batches, the
// coherent read, and every register write.
struct Script {
  int start_result = KESTRANE_OK;
  int stop_result = KESTRANE_OK;
  // Rate codes in the order of the starts, failed starts included.
  std::vector<uint8_t> started_rates;
  // One read takes from the front batch alone, so a test decides where one read ends and the next
  // begins.
  std::vector<std::vector<G_Sensor_Sample>> batches;
  // Shared by the capture read and the coherent read, so one setting fails either kind of feed.
  int read_result = KESTRANE_OK;
  int xyz_reads = 0;
  bool block_read = true;
  std::vector<std::pair<uint8_t, uint8_t>> writes;
  double clock_hz = 0;  // the part's rate as the engine measures it; 0: none yet
};
// The scripted calls capture nothing and look here each time they run, so a test can change an
// outcome after its view has been made, for instance to let a start succeed and the following stop
// fail.
Script g_script;

LibraryCalls ScriptedCalls() {
  LibraryCalls calls;
  calls.host_features = [](uint32_t* features) -> int {
    *features = g_script.block_read ? KESTRANE_HOST_I2C_BLOCK_READ : 0;
    return KESTRANE_OK;
  };
  calls.capture_start = [](uint8_t rate, uint8_t, int) -> int {
    g_script.started_rates.push_back(rate);
    return g_script.start_result;
  };
  calls.capture_stop = []() -> int { return g_script.stop_result; };
  // A zero rate means the measurement is refused. The samples' times then follow the nominal rate,
  // as the gap test's CSV shows with its steps of 0.01 s.
  calls.capture_clock = [](G_Sensor_Sample_Clock* clock) -> int {
    if (g_script.clock_hz == 0) return KESTRANE_REFUSED;
    *clock = {0, 0, 0, g_script.clock_hz, 100};
    return KESTRANE_OK;
  };
  calls.capture_read = [](G_Sensor_Sample* samples, uint32_t max, uint32_t* count,
                          G_Sensor_Capture_Info* info) -> int {
    *count = 0;
    *info = {100, 1.0 / 256, 0, 0, 0};  // full resolution
    // Fails before a batch is touched, so the scripted samples remain for a later read.
    if (g_script.read_result != KESTRANE_OK) return g_script.read_result;
    // An exhausted script is a successful read of nothing, so further ticks do no harm.
    if (g_script.batches.empty()) return KESTRANE_OK;
    auto& batch = g_script.batches.front();
    while (*count < max && !batch.empty()) {
      samples[(*count)++] = batch.front();
      batch.erase(batch.begin());
    }
    // Ends the life of what batch refers to, so it must stay the last use of that reference.
    if (batch.empty()) g_script.batches.erase(g_script.batches.begin());
    return KESTRANE_OK;
  };
  // Every register reads as zero, so zero is also what a view has to write back when it closes.
  calls.read = [](uint8_t, uint8_t* value) -> int {
    *value = 0;
    return KESTRANE_OK;
  };
  calls.write = [](uint8_t reg, uint8_t value) -> int {
    g_script.writes.emplace_back(reg, value);
    return KESTRANE_OK;
  };
  calls.xyz_axes = [](int16_t* x, int16_t* y, int16_t* z) -> int {
    // Counted before the result is returned, so a failed read counts as well.
    ++g_script.xyz_reads;
    *x = 0, *y = 0, *z = 256;
    return g_script.read_result;
  };
  return calls;
}

// Clears the script before each test, so results, batches and recorded writes do not leak from one
// to the next. The views use Drain::kInPoll, and the tests rely on a batch being in the ring as
// soon as Tick returns.
class ScriptedFeed : public ::testing::Test {
 protected:
  void SetUp() override { g_script = {}; }
};

// A part 3 % fast: its samples' times, the chart's and the CSV's, follow its own clock.
TEST_F(ScriptedFeed, TimesFollowThePartsOwnClock) {
  LiveView view(ScriptedCalls(), Drain::kInPoll);
  g_script.clock_hz = 103;
  // Each sample starts with its index, followed by the raw X, Y and Z counts. At 103 Hz indexes 1
  // and 2 fall at 1 / 103 = 0.009709 s and 2 / 103 = 0.019417 s, where the nominal 100 Hz would
  // give 0.01 and 0.02.
  g_script.batches = {{{0, 0, 0, 256, 0}, {1, 0, 0, 256, 0}, {2, 0, 0, 256, 0}}};
  ASSERT_EQ(view.Start(0), "");
  EXPECT_EQ(view.Tick(0.03), "");
  EXPECT_NE(view.SourceText().find("at 100 Hz (the part's clock: 103.00 Hz)"), std::string::npos)
      << view.SourceText();
  std::ostringstream csv;
  view.WriteCsv(csv);
  EXPECT_EQ(csv.str(),
            "t_s,x_g,y_g,z_g\n"
            "0.000000,0.00000,0.00000,1.00000\n"
            "0.009709,0.00000,0.00000,1.00000\n"
            "0.019417,0.00000,0.00000,1.00000\n");
}

TEST_F(ScriptedFeed, ACapturesGapBecomesLostSamplesInPlace) {
  LiveView view(ScriptedCalls(), Drain::kInPoll);
  EXPECT_FALSE(view.Polled());
  EXPECT_EQ(view.RateHz(), 100);
  EXPECT_EQ(view.RateTexts().back(), "800 Hz");  // the most the bus carries
  // The index jumps from 1 to 5, so samples 2, 3 and 4 are lost. The jump lies between two
  // batches: the feed must remember the last index from one read to the next.
  g_script.batches = {{{0, 0, 0, 256, 0}, {1, 0, 0, 256, 0}}, {{5, 0, 0, 512, 0}}};
  ASSERT_EQ(view.Start(0), "");
  EXPECT_EQ(view.Tick(0.02), "");
  EXPECT_EQ(view.Tick(0.04), "");
  const SampleRing& ring = view.Samples();
  ASSERT_EQ(ring.Size(), 6u);
  EXPECT_EQ(ring[1].z, 1.0);  // full resolution: 256 counts a g
  for (size_t i = 2; i < 5; ++i) EXPECT_TRUE(ring[i].Lost()) << i;
  EXPECT_EQ(ring[5].z, 2.0);
  EXPECT_NE(view.SourceText().find("Lossless capture"), std::string::npos);
  // The clock is mentioned even though the scripted call still refuses to give a rate.
  EXPECT_NE(view.SourceText().find("(the part's clock: "), std::string::npos) << view.SourceText();
  EXPECT_NE(view.SourceText().find("3 samples lost"), std::string::npos);
  std::optional<std::array<int16_t, 3>> newest;
  EXPECT_TRUE(view.CapturedRaw(newest));
  // Raw counts, not g: 512 is the sample the ring holds as 2.0.
  EXPECT_EQ(newest, (std::array<int16_t, 3>{0, 0, 512}));

  std::ostringstream csv;
  view.WriteCsv(csv);
  // A lost sample keeps its row and its time and leaves its values empty, so the rows stay evenly
  // spaced in time.
  EXPECT_EQ(csv.str(),
            "t_s,x_g,y_g,z_g\n"
            "0.000000,0.00000,0.00000,1.00000\n"
            "0.010000,0.00000,0.00000,1.00000\n"
            "0.020000,,,\n0.030000,,,\n0.040000,,,\n"
            "0.050000,0.00000,0.00000,2.00000\n");
}

TEST_F(ScriptedFeed, AFailedStartSaysWhyAndLeavesTheViewPaused) {
  g_script.start_result = KESTRANE_BUSY;
  LiveView view(ScriptedCalls(), Drain::kInPoll);
  EXPECT_EQ(
      view.Start(0),
      "Live View could not start: the SMBus controller stayed busy: another program may be using the bus; "
      "press Run to try again.");
  EXPECT_TRUE(view.Paused());
  EXPECT_EQ(view.Tick(0.02), "");  // nothing runs, nothing fails
}

TEST_F(ScriptedFeed, ANewRateStartsAfreshAtItWhileRunningAndWaitsWhilePaused) {
  LiveView view(ScriptedCalls(), Drain::kInPoll);
  g_script.batches = {{{0, 0, 0, 256, 0}}};
  ASSERT_EQ(view.Start(0), "");
  view.Tick(0.02);
  ASSERT_EQ(view.Samples().Size(), 1u);
  const std::vector<std::string> rates = view.RateTexts();
  // SetRate takes an index into RateTexts, not a rate code; the last entry is the fastest, here
  // 800 Hz.
  const int fastest = static_cast<int>(rates.size()) - 1;
  EXPECT_EQ(view.SetRate(fastest, 1), "");
  EXPECT_EQ(view.RateHz(), 800);
  // The chart places samples by one rate, so those taken at 100 Hz cannot stay beside those at 800
  // Hz.
  EXPECT_EQ(view.Samples().Size(), 0u);
  EXPECT_EQ(view.TogglePause(2), "");
  EXPECT_EQ(view.SetRate(0, 3), "");  // paused: chosen, not started
  EXPECT_TRUE(view.Paused());
  // Two starts so far, at 100 Hz and 800 Hz. The rate chosen during the pause reaches the library
  // only with the next TogglePause.
  EXPECT_EQ(g_script.started_rates, (std::vector<uint8_t>{0x0A, 0x0D}));
  EXPECT_EQ(view.TogglePause(4), "");
  EXPECT_EQ(g_script.started_rates.back(), 0x00);
}

TEST_F(ScriptedFeed, ARateChosenWhilePausedLeavesTheShownSamplesAtTheirOwnRate) {
  LiveView view(ScriptedCalls(), Drain::kInPoll);
  g_script.batches = {{{0, 0, 0, 256, 0}, {1, 0, 0, 256, 0}}};
  ASSERT_EQ(view.Start(0), "");
  view.Tick(0.02);
  ASSERT_EQ(view.TogglePause(1), "");
  std::ostringstream before, after;
  view.WriteCsv(before);
  EXPECT_EQ(view.SetRate(0, 2), "");  // 0.1 Hz, for the next run
  view.WriteCsv(after);
  // The second sample must stay at 0.01 s. Timed at the newly chosen 0.1 Hz it would move to 10 s.
  EXPECT_EQ(after.str(), before.str());
  EXPECT_NE(view.TiltText(), "Roll -, pitch -");
}

TEST_F(ScriptedFeed, ARegisterNotPutBackIsToldOnPauseAndClose) {
  LiveView view(ScriptedCalls(), Drain::kInPoll);
  ASSERT_EQ(view.Start(0), "");
  // Set after the start, so that only putting the registers back fails. The three ways to end a
  // run, a pause, a change of rate and a close, must each return the message.
  g_script.stop_result = KESTRANE_TIMEOUT;
  const std::string told =
      "Live View could not put back every register it changed: a transaction did not finish and was killed; "
      "check BW_RATE, DATA_FORMAT, FIFO_CTL and POWER_CTL with Refresh.";
  EXPECT_EQ(view.TogglePause(1), told);
  EXPECT_TRUE(view.Paused());
  ASSERT_EQ(view.TogglePause(2), "");
  // The failed stop also leaves the view paused instead of starting the new rate: the next
  // TogglePause returns an empty text, so it started a run and did not stop one.
  EXPECT_EQ(view.SetRate(0, 3), told);
  ASSERT_EQ(view.TogglePause(4), "");
  EXPECT_EQ(view.Close(), told);
  EXPECT_EQ(view.Close(), "");  // nothing runs any more
}

TEST_F(ScriptedFeed, AFailedReadStopsAndSaysWhy) {
  LiveView view(ScriptedCalls(), Drain::kInPoll);
  ASSERT_EQ(view.Start(0), "");
  g_script.read_result = KESTRANE_BUS_ERROR;
  EXPECT_EQ(
      view.Tick(0.02),
      "Live View stopped: the sensor did not answer at address 0x1D, or the bus failed; press Run to try "
      "again.");
  EXPECT_TRUE(view.Paused());
  EXPECT_EQ(view.RunText(), "Run");
  std::optional<std::array<int16_t, 3>> newest;
  // Once the capture has stopped the view no longer answers for the newest reading.
  EXPECT_FALSE(view.CapturedRaw(newest));
}

TEST_F(ScriptedFeed, PollingReadsOnceASampleAndCountsTheOnesALateTickMissed) {
  // Set before the view is made, because Polled() and the list of rates depend on it before any
  // Start.
  g_script.block_read = false;
  LiveView view(ScriptedCalls(), Drain::kInPoll);
  ASSERT_TRUE(view.Polled());
  // One read a tick keeps up with a rate whose samples stay due for two ticks.
  EXPECT_EQ(view.RateTexts().back(), "25 Hz");
  EXPECT_EQ(view.RateHz(), 25);
  ASSERT_EQ(view.Start(10.0), "");
  // Ticks of Windows' 15.6 ms timer miss none of a 40 ms rate's samples.
  for (double t = 10.0; t < 11.0; t += 0.0156) view.Tick(t);
  // Samples fall due every 40 ms from 10.0 to 10.96, which makes 25, while the loop ticks 65
  // times; a tick with nothing due must not read. At 11.1 those of 11.0, 11.04 and 11.08 are due,
  // and only the last can still be read.
  EXPECT_EQ(g_script.xyz_reads, 25);
  EXPECT_EQ(view.Samples().Size(), 25u);
  // A tick 100 ms late: the two samples due meanwhile are lost, the newest read.
  view.Tick(11.1);
  EXPECT_EQ(view.Samples().Size(), 28u);
  EXPECT_TRUE(view.Samples()[25].Lost() && view.Samples()[26].Lost());
  EXPECT_FALSE(view.Samples()[27].Lost());
  EXPECT_NE(view.SourceText().find("no I2C block read"), std::string::npos);
  EXPECT_NE(view.SourceText().find("2 samples lost"), std::string::npos);
  std::optional<std::array<int16_t, 3>> newest;
  EXPECT_FALSE(view.CapturedRaw(newest));  // the main window reads for itself

  // Full resolution at +-16 g and the rate, in standby; back in the same
  // order with measurement last.
  view.Close();
  using W = std::pair<uint8_t, uint8_t>;
  // The view's own settings in the list below; the zeros after them are the values the scripted
  // read reported before the run.
  const uint8_t format = reg::kDataFormatFullRes | reg::RangeCode(16);
  EXPECT_EQ(g_script.writes, (std::vector<W>{{reg::kRegPowerCtl, 0},
                                             {reg::kRegBwRate, 0x08},
                                             {reg::kRegDataFormat, format},
                                             {reg::kRegPowerCtl, reg::kPowerCtlMeasure},
                                             {reg::kRegDataFormat, 0},
                                             {reg::kRegBwRate, 0},
                                             {reg::kRegPowerCtl, 0}}));
}

TEST_F(ScriptedFeed, TiltPeakAndReadingTexts) {
  LiveView view(ScriptedCalls(), Drain::kInPoll);
  std::vector<G_Sensor_Sample> batch;
  for (uint64_t n = 0; n < 600; ++n) {
    // 37 Hz stays below half the 100 Hz rate, and only X swings. Roll comes from Y and Z:
    // atan2(128, 222) is 29.97 degrees, shown as 30.0, and the two together make about 256 counts,
    // 1 g.
    const double g = 0.1 * std::sin(2 * std::numbers::pi * 37 * double(n) / 100.0);
    // Rolled 30 degrees about X: gravity on Y and Z.
    batch.push_back({n, int16_t(std::lround(g * 256)), 128, 222, 0});
  }
  g_script.batches = {batch};
  ASSERT_EQ(view.Start(0), "");
  EXPECT_EQ(view.PeakText(), "Peak: waiting for 512 samples without a loss");
  view.Tick(6);
  EXPECT_EQ(view.TiltText().substr(0, 14), "Roll 30.0 deg,");
  view.SetSpectrumAxis(0);
  // Bins of 512 samples at 100 Hz are 0.195 Hz apart and the nearest is at 36.91 Hz, so showing
  // 37.00 takes an estimate between bins.
  EXPECT_EQ(view.PeakText().substr(0, 18), "Peak X: 37.00 Hz, ");
  const TextMetrics text;
  const Rect plot = PlotArea(700, 250, text);
  EXPECT_EQ(view.ReadingText(700, 250, text, plot.Right()).substr(0, 10), "0.000 s ag");
  EXPECT_EQ(view.ReadingText(700, 250, text, plot.left - 1), "");
}

// The real library on the simulated sensor: what the view changes, it puts back.
uint8_t Register(uint8_t address) {
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that returns one. A failed read is reported with its address and yields 0 unless the call
  // wrote a value.
  uint8_t value = 0;
  EXPECT_EQ(G_Sensor_Read(address, &value), KESTRANE_OK) << int(address);
  return value;
}

TEST(LiveViewOnTheSimulator, CaptureAndPollingPutBackWhatTheyChanged) {
  // Both ways of reading must leave the same registers behind, so each pass first sets the values
  // it expects to find again.
  for (const bool block_read : {true, false}) {
    SCOPED_TRACE(block_read ? "capture" : "polled");
    ASSERT_EQ(G_Sensor_Write(reg::kRegBwRate, 0x0A), KESTRANE_OK);
    ASSERT_EQ(G_Sensor_Write(reg::kRegDataFormat, 0x01), KESTRANE_OK);
    ASSERT_EQ(G_Sensor_Write(reg::kRegPowerCtl, 0), KESTRANE_OK);
    // Calls left at their defaults go to the real library. Replacing the feature query alone is
    // enough to make the view poll.
    LibraryCalls calls;
    if (!block_read) {
      calls.host_features = [](uint32_t* features) -> int {
        *features = 0;
        return KESTRANE_OK;
      };
    }
    {
      LiveView view(calls);
      ASSERT_EQ(view.Polled(), !block_read);
      ASSERT_EQ(view.Start(0), "");
      EXPECT_EQ(Register(reg::kRegDataFormat), reg::kDataFormatFullRes | reg::RangeCode(16));
      EXPECT_EQ(Register(reg::kRegPowerCtl), reg::kPowerCtlMeasure);
      EXPECT_EQ(view.Tick(0), "");
      EXPECT_EQ(view.TogglePause(0), "");
      // A capture runs at 100 Hz, whose code is 0x0A as well, so this line tells a restored rate
      // from a kept one only in the polled pass, which runs at 25 Hz.
      EXPECT_EQ(Register(reg::kRegBwRate), 0x0A);  // paused: put back
      // Runs again so that the destructor has a live run to end; the checks after the block depend
      // on it putting the registers back.
      EXPECT_EQ(view.TogglePause(0), "");
      EXPECT_FALSE(view.Paused());
    }  // closed with the window
    EXPECT_EQ(Register(reg::kRegBwRate), 0x0A);
    EXPECT_EQ(Register(reg::kRegDataFormat), 0x01);
    EXPECT_EQ(Register(reg::kRegPowerCtl), 0);
  }
}

}  // namespace

namespace {

TEST(Picture, TheChartCarriesItsLossBandsLegendAndScalesTheSpectrumItsWait) {
  const TextMetrics text;
  const Rect plot = PlotArea(700, 250, text);
  std::vector<double> z(4000, 1.0);
  // A single lost sample, less than a column wide, must still give a visible band over the plot's
  // full height.
  z[3000] = kLost;
  const Picture chart = DrawChart(LayOutChart(RingOf(z), 400, plot, kYScales[1]), 700, 250, text);
  ASSERT_EQ(chart.fills.size(), 1u);
  EXPECT_EQ(chart.fills[0].rect.top, plot.top);
  EXPECT_EQ(chart.fills[0].rect.height, plot.height);
  std::vector<std::string> labels;
  for (const Label& label : chart.labels) labels.push_back(label.text);
  for (const char* expected : {"X", "Y", "Z", "g", "-2", "2", "-10 s", "0 s"}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
  }
  // Without a spectrum the waiting text is the only label, with no frequency marks beside it.
  const Picture waiting = DrawSpectrum(std::nullopt, "waiting", 700, 150, text);
  ASSERT_EQ(waiting.labels.size(), 1u);
  EXPECT_EQ(waiting.labels[0].text, "waiting");
}

}  // namespace
