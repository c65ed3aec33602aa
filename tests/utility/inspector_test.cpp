// SPDX-License-Identifier: MIT
// The inspector core against a fake library and a recording view: what each
// command asks of the library and what it shows, with no toolkit at all.
#include "inspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "catalogue.h"

using namespace kestrane::inspector;

namespace {

// The fake library: a register file, scripted results, and a log of calls.
struct FakeLibrary {
  // Every result starts as KESTRANE_OK, so a test sets only the failure it is about.
  int initial = KESTRANE_OK;
  int init = KESTRANE_OK;
  std::map<uint8_t, int> read_results;  // registers whose read fails, and how
  int write_result = KESTRANE_OK;
  int axis_results[3] = {KESTRANE_OK, KESTRANE_OK, KESTRANE_OK};
  // A negative, a zero and a value too large for one byte, so the axis texts show that sign and
  // full width survive.
  int16_t axes[3] = {-5, 0, 256};
  // With no feature set, a tick reads the axes one by one; tests of the block read set the flag
  // first.
  uint32_t host_features = 0;
  int xyz_result = KESTRANE_OK;
  std::array<uint8_t, 256> regs{};
  std::vector<std::string> log;
};
// The fakes are free functions with no context argument, so the state they share has to be global.
FakeLibrary g_lib;

int Initial() {
  g_lib.log.push_back("initial");
  return g_lib.initial;
}
void Release() { g_lib.log.push_back("release"); }
int Init() {
  g_lib.log.push_back("init");
  return g_lib.init;
}
int Read(uint8_t reg, uint8_t* value) {
  g_lib.log.push_back("read " + std::to_string(reg));
  // The call is logged before the lookup, so failed reads appear in the log too. A scripted
  // failure returns without touching *value.
  const auto scripted = g_lib.read_results.find(reg);
  if (scripted != g_lib.read_results.end()) return scripted->second;
  *value = g_lib.regs[reg];
  return KESTRANE_OK;
}
int Write(uint8_t reg, uint8_t value) {
  g_lib.log.push_back("write " + std::to_string(reg) + " " + std::to_string(value));
  // A failed write leaves the register as it was. A successful one can be read back, which is how
  // Start's write of 10 to register 45 comes to show as "0A".
  if (g_lib.write_result == KESTRANE_OK) g_lib.regs[reg] = value;
  return g_lib.write_result;
}
// One template yields three functions of the same signature, each tied to one slot of axes and
// axis_results. They add nothing to the log, so tests of them look at the axis texts.
template <int kAxis>
int AxisRead(int16_t* value) {
  if (g_lib.axis_results[kAxis] == KESTRANE_OK) *value = g_lib.axes[kAxis];
  return g_lib.axis_results[kAxis];
}

int HostFeatures(uint32_t* features) {
  *features = g_lib.host_features;
  return KESTRANE_OK;
}
int XyzAxes(int16_t* x, int16_t* y, int16_t* z) {
  g_lib.log.push_back("xyz");
  if (g_lib.xyz_result != KESTRANE_OK) return g_lib.xyz_result;
  *x = g_lib.axes[0], *y = g_lib.axes[1], *z = g_lib.axes[2];
  return KESTRANE_OK;
}

int Route(G_Sensor_Route* route) {
  *route = {};
  // The text ends up in the view's binding status when Initial reports KESTRANE_NOT_BOUND;
  // snprintf keeps it within the size of why.
  std::snprintf(route->why, sizeof route->why, "not bound: the port driver did not open: the reason");
  return KESTRANE_NOT_BOUND;
}

LibraryCalls FakeCalls() {
  // The initialisers go by position, so they must follow the member order of LibraryCalls. The
  // three axis readers share a type, so the compiler would accept them swapped.
  LibraryCalls calls{Initial,     Release,     Init,        Read,         Write,
                     AxisRead<0>, AxisRead<1>, AxisRead<2>, HostFeatures, XyzAxes};
  calls.route = Route;
  return calls;
}
const LibraryCalls kFakeCalls = FakeCalls();

// Stands in for the window: texts and selection keep their last value, while rows and messages
// pile up until cleared. Tests also set selected and write_text directly, to play the user's part.
struct RecordingView : View {
  void FillSelector(const std::vector<std::string>& e, int s) override { entries = e, selected = s; }
  int SelectedIndex() const override { return selected; }
  std::string WriteText() const override { return write_text; }
  void SetWriteText(const std::string& t) override { write_text = t; }
  void SetReadText(const std::string& t) override { read_text = t; }
  void SetAxisText(Axis a, const std::string& t) override { axis_texts[static_cast<int>(a)] = t; }
  void SetBindingStatus(const std::string& t) override { binding_status = t; }
  void SetUpList(const std::array<const char*, kListColumns>& t,
                 const std::array<int, kListColumns>& w) override {
    titles = t, widths = w;
    rows.clear();
  }
  void ClearList() override {
    rows.clear();
    // Goes into the library's log rather than one of its own, so that a test can check that the
    // list is cleared before the first register is read.
    g_lib.log.push_back("list cleared");
  }
  void AppendRow(const Row& row) override { rows.push_back(row); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void StartAxisTimer(int id, int period) override { timer = std::make_pair(id, period); }

  std::vector<std::string> entries;
  // Differs from the 17 the Start test expects, so that value can only have come from
  // FillSelector.
  int selected = -2;
  std::string write_text, read_text, binding_status;
  std::string axis_texts[3];
  std::array<const char*, kListColumns> titles{};
  std::array<int, kListColumns> widths{};
  std::vector<Row> rows;
  std::vector<std::string> messages;
  std::optional<std::pair<int, int>> timer;
};

class InspectorTest : public ::testing::Test {
 protected:
  // The fixture's members are built before SetUp runs and are new for each test; only the global
  // fake needs resetting.
  void SetUp() override { g_lib = FakeLibrary{}; }
  RecordingView view;
  // Declared after view because members are built in declaration order and destroyed in reverse,
  // so the view outlives the inspector that uses it.
  Inspector inspector{view, kFakeCalls};
};

}  // namespace

TEST_F(InspectorTest, StartFillsBindsInitialisesThenWritesReadsRefreshesAndStartsTheTimer) {
  inspector.Start();
  // ASSERT rather than EXPECT, because the next lines index into the vector and must not run if it
  // is short.
  ASSERT_EQ(view.entries.size(), 30u);
  EXPECT_EQ(view.entries[17], "45 : POWER_CTL");
  // Entry 0 is register 0 and entry n from 1 up is register n + 28, so 17 selects register 45.
  EXPECT_EQ(view.selected, 17);
  EXPECT_EQ(view.write_text, "0A");
  EXPECT_STREQ(view.titles[3], "Value");
  EXPECT_EQ(view.widths[4], 300);
  EXPECT_TRUE(view.messages.empty());

  // The log holds decimal numbers: the "0A" in the write field appears here as 10. Register 0 is
  // read ahead of the run from 29 to 57.
  std::vector<std::string> expected = {"initial", "init", "write 45 10", "read 45", "list cleared", "read 0"};
  for (int reg = 29; reg <= 57; ++reg) expected.push_back("read " + std::to_string(reg));
  EXPECT_EQ(g_lib.log, expected);
  EXPECT_EQ(view.read_text, "0A");
  // Register 0, one row for the reserved range and the 29 registers from 29 to 57 make 31. From
  // row 2 on, the row is the register number less 27, so register 45 is in row 18.
  ASSERT_EQ(view.rows.size(), 31u);
  EXPECT_EQ(view.rows[1], (Row{"1~28", "Reserved", "", "", "Reserved; do not access"}));
  // List values carry a trailing space, "0A ", where the read field shows plain "0A".
  EXPECT_EQ(view.rows[18], (Row{"45", "POWER_CTL", "R/W", "0A ", "Power-saving features control"}));
  EXPECT_EQ(view.timer, std::make_pair(1, 300));
  EXPECT_EQ(view.axis_texts[0], "");  // first filled by the first tick
}

TEST_F(InspectorTest, StartStopsAtTheFirstFailureWithItsMessage) {
  const struct {
    int initial, init;
    const char* message;
    std::vector<std::string> log;
    const char* binding_status;  // the route's why, where the library did not bind
  } cases[] = {
      {KESTRANE_NOT_BOUND,
       KESTRANE_OK,
       "Load library failed!!!",
       {"initial"},
       "not bound: the port driver did not open: the reason"},
      {KESTRANE_OK, KESTRANE_BUSY, "Initialize G-Sensor failed!!!", {"initial", "init"}, ""},
      {KESTRANE_OK, KESTRANE_TIMEOUT, "Initialize G-Sensor failed!!!", {"initial", "init"}, ""},
  };
  for (const auto& c : cases) {
    // The framework calls SetUp once per test, not per case, so the fake is reset by hand here,
    // before this case's results are scripted.
    SetUp();
    RecordingView fresh;
    Inspector start(fresh, kFakeCalls);
    g_lib.initial = c.initial;
    g_lib.init = c.init;
    start.Start();
    EXPECT_EQ(fresh.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(fresh.binding_status, c.binding_status);
    EXPECT_EQ(g_lib.log, c.log);
    // The selector and the write field are filled even on failure, so Start does that whether or
    // not the library comes up.
    EXPECT_EQ(fresh.entries.size(), 30u);
    EXPECT_EQ(fresh.write_text, "0A");
    EXPECT_TRUE(fresh.rows.empty());
    EXPECT_FALSE(fresh.timer);
    fresh.axis_texts[0] = "unchanged";
    start.Tick(kAxisTimerId);  // no timer runs, so no tick reads
    EXPECT_EQ(fresh.axis_texts[0], "unchanged");
  }
}

TEST_F(InspectorTest, ReadShowsTwoDigitsOrAQuestionMark) {
  g_lib.regs[44] = 0x0C;
  view.selected = 16;  // 44 : BW_RATE
  inspector.Read();
  EXPECT_EQ(view.read_text, "0C");
  g_lib.read_results[44] = KESTRANE_BUS_ERROR;
  // The second read must replace the "0C" left by the first, so a failure never leaves an old
  // value on show.
  inspector.Read();
  EXPECT_EQ(view.read_text, "?");
}

// Register 27 is not in the selector; it lies in the range the list marks as reserved, 1~28.
TEST_F(InspectorTest, NoSelectionAddressesRegister27) {
  view.selected = kestrane::catalogue::kNoSelection;
  view.write_text = "01";
  inspector.Read();
  inspector.Write();
  EXPECT_EQ(g_lib.log, (std::vector<std::string>{"read 27", "write 27 1"}));
}

TEST_F(InspectorTest, WriteTakesOneHexByteOrRefusesWithoutWriting) {
  // What counts is the value, not the length: "0x000000FF" fits a byte, while "1FF" is 511 and
  // does not. Blanks around the number, a 0x prefix and either letter case are accepted, but "0x"
  // with no digits is refused.
  const struct {
    const char* text;
    int written;  // -1: refused, nothing written
  } cases[] = {
      {"FF", 0xFF}, {"ff", 0xFF},         {"0xFF", 0xFF}, {" 0x1f ", 0x1F}, {"5 ", 0x05},
      {"0A", 0x0A}, {"0x000000FF", 0xFF}, {"0", 0},       {"zz", -1},       {"", -1},
      {"1FF", -1},  {"0x", -1},           {"x1", -1},
  };
  view.selected = 1;  // 29 : THRESH_TAP
  for (const auto& c : cases) {
    g_lib.log.clear();
    view.messages.clear();
    view.write_text = c.text;
    inspector.Write();
    // Zero is a proper value to write, so refusal is marked by a negative number.
    if (c.written < 0) {
      EXPECT_TRUE(g_lib.log.empty()) << c.text;
      EXPECT_EQ(view.messages, std::vector<std::string>{kBadWriteValue}) << c.text;
    } else {
      EXPECT_EQ(g_lib.log, std::vector<std::string>{"write 29 " + std::to_string(c.written)}) << c.text;
      EXPECT_TRUE(view.messages.empty()) << c.text;
    }
  }
}

TEST_F(InspectorTest, FailedWriteShowsItsMessage) {
  g_lib.write_result = KESTRANE_REFUSED;
  view.selected = 15;  // 43 : ACT_TAP_STATUS
  // A valid byte, so the message must come from the library's result and not from the parsing.
  view.write_text = "01";
  inspector.Write();
  EXPECT_EQ(view.messages, std::vector<std::string>{"Set Gsensor Data Failed!!!"});
}

TEST_F(InspectorTest, RefreshLeavesTheListEmptyWhenTheDeviceIdReadFails) {
  // Old rows are put in first, so an empty list afterwards proves that Refresh cleared them.
  view.rows.assign(3, Row{});
  g_lib.read_results[0] = KESTRANE_BUS_ERROR;
  inspector.Refresh();
  EXPECT_TRUE(view.rows.empty());
  EXPECT_EQ(g_lib.log, (std::vector<std::string>{"list cleared", "read 0"}));
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(InspectorTest, RefreshMarksOnlyTheFailedRows) {
  g_lib.regs[0] = 0xE5;
  // Unlike a failure on register 0, this one does not end the refresh: register 50 is row 23, and
  // row 24 still gets its value.
  g_lib.read_results[50] = KESTRANE_TIMEOUT;
  inspector.Refresh();
  ASSERT_EQ(view.rows.size(), 31u);
  EXPECT_EQ(view.rows[0], (Row{"0", "DEVID", "R", "E5 ", "Device ID"}));
  EXPECT_EQ(view.rows[23][3], "?");
  EXPECT_EQ(view.rows[24][3], "00 ");
}

// With the I2C block read, one call per tick gives all three of one sample;
// its failure shows "?" in all three.
TEST_F(InspectorTest, TickReadsOneCoherentSampleWhereTheControllerCan) {
  g_lib.host_features = KESTRANE_HOST_I2C_BLOCK_READ;
  inspector.Start();
  g_lib.log.clear();
  inspector.Tick(kAxisTimerId);
  EXPECT_EQ(g_lib.log, std::vector<std::string>{"xyz"});
  EXPECT_EQ(view.axis_texts[0], "-5");
  EXPECT_EQ(view.axis_texts[1], "0");
  EXPECT_EQ(view.axis_texts[2], "256");
  // A single call delivers all the axes, so there is no partial result to show when it fails.
  g_lib.xyz_result = KESTRANE_TIMEOUT;
  inspector.Tick(kAxisTimerId);
  EXPECT_EQ(view.axis_texts[0], "?");
  EXPECT_EQ(view.axis_texts[1], "?");
  EXPECT_EQ(view.axis_texts[2], "?");
}

TEST_F(InspectorTest, TickShowsSignedCountsAndEachFailureOnItsOwn) {
  inspector.Start();
  inspector.Tick(kAxisTimerId);
  EXPECT_EQ(view.axis_texts[0], "-5");
  EXPECT_EQ(view.axis_texts[2], "256");
  // Only the middle axis fails, and the first must still show its value, since each axis has its
  // own call here.
  g_lib.axis_results[1] = KESTRANE_BUS_ERROR;
  inspector.Tick(kAxisTimerId);
  EXPECT_EQ(view.axis_texts[0], "-5");
  EXPECT_EQ(view.axis_texts[1], "?");
  // A tick that read the axes would put "-5" back, so the text surviving shows that the other
  // timer's id was ignored.
  view.axis_texts[0] = "other";
  inspector.Tick(kAxisTimerId + 1);  // not the axis timer
  EXPECT_EQ(view.axis_texts[0], "other");
}

TEST_F(InspectorTest, WhileAnotherReaderOwnsTheFifoTheTickShowsItsNewestSampleAndReadsNothing) {
  g_lib.host_features = KESTRANE_HOST_I2C_BLOCK_READ;
  inspector.Start();
  std::optional<std::array<int16_t, 3>> owned_newest;
  bool owned = true;
  // The callback returns whether the other reader owns the data and hands over its newest sample,
  // which may be empty. It captures by reference, so the test can change both between ticks.
  inspector.TakeDataFrom([&](std::optional<std::array<int16_t, 3>>& newest) {
    newest = owned_newest;
    return owned;
  });
  g_lib.log.clear();
  view.axis_texts[2] = "before";
  inspector.Tick(kAxisTimerId);  // nothing captured yet: the fields stay
  EXPECT_EQ(view.axis_texts[2], "before");
  // Chosen to differ from the fake's own -5, 0 and 256, so the texts reveal which source was used.
  owned_newest = std::array<int16_t, 3>{1, -2, 300};
  inspector.Tick(kAxisTimerId);
  EXPECT_EQ(view.axis_texts[0], "1");
  EXPECT_EQ(view.axis_texts[1], "-2");
  EXPECT_EQ(view.axis_texts[2], "300");
  // The block read is switched on, so a tick that went to the library would have left "xyz" here.
  EXPECT_TRUE(g_lib.log.empty());
  owned = false;  // given back: the registers again
  inspector.Tick(kAxisTimerId);
  EXPECT_EQ(g_lib.log, std::vector<std::string>{"xyz"});
  EXPECT_EQ(view.axis_texts[2], "256");
}

TEST_F(InspectorTest, WhileAnotherReaderOwnsTheFifoReadAndRefreshTakeTheDataRegistersFromIt) {
  inspector.TakeDataFrom([](std::optional<std::array<int16_t, 3>>& newest) {
    // Each axis fills two registers, low byte first: 0x1234 gives 34 then 12, -2 is FFFE and gives
    // FE then FF, and 300 is 012C and gives 2C then 01.
    newest = std::array<int16_t, 3>{0x1234, -2, 300};
    return true;
  });
  g_lib.regs[0] = 0xE5;
  g_lib.log.clear();
  inspector.Refresh();
  ASSERT_EQ(view.rows.size(), 31u);
  const char* data[] = {"34 ", "12 ", "FE ", "FF ", "2C ", "01 "};  // rows of registers 50 to 55
  for (int i = 0; i < 6; ++i) EXPECT_EQ(view.rows[23 + i][3], data[i]) << 50 + i;
  for (int reg = 50; reg <= 55; ++reg) {
    EXPECT_EQ(std::count(g_lib.log.begin(), g_lib.log.end(), "read " + std::to_string(reg)), 0) << reg;
  }
  EXPECT_EQ(std::count(g_lib.log.begin(), g_lib.log.end(), "read 49"), 1);  // the others as ever

  for (int index = 0; index < kestrane::catalogue::kSelectorEntries; ++index) {
    // Looks the entry up by address instead of fixing its index. Register 53 is the high byte of
    // the second axis, hence the "FF" from -2.
    if (kestrane::catalogue::SelectorIndexToAddress(index) == 53) view.selected = index;
  }
  inspector.Read();
  EXPECT_EQ(view.read_text, "FF");
}
