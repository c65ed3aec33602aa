// SPDX-License-Identifier: MIT
// The built command-line tool on the simulated backend (instant timing unless
// a test says otherwise). Every process starts with a freshly reset sensor.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "run_tool.h"

using nlohmann::json;

namespace {

// An argument as a test name may show it: short, with no control bytes.
std::string Printable(const std::string& arg) {
  // Keeps at most 20 characters and shows each unprintable byte as a question mark, so the 30 KiB
  // argument in the table below becomes 20 letters and three dots. The cast is needed because
  // std::isprint is undefined for a negative char.
  std::string shown;
  for (const char ch : arg.substr(0, 20)) shown += std::isprint(static_cast<unsigned char>(ch)) ? ch : '?';
  return arg.size() > 20 ? shown + "..." : shown;
}

// Uses EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
// void. After a bad exit code the caller therefore still goes on with whatever was printed. Runs
// that need environment settings or a non-zero exit code call RunTool themselves.
ToolRun Ok(const std::vector<std::string>& args) {
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run;
}

}  // namespace

TEST(ToolInfo, EachFormat) {
  // --format stands after the command here and before it in the CSV run below: both positions have
  // to work.
  const json info = json::parse(Ok({"info", "--format", "json"}).out);
  EXPECT_EQ(info["driver_bound"], true);
  EXPECT_EQ(info["backend"], "sim");
  EXPECT_EQ(info["devid"], 0xE5);
  EXPECT_EQ(info["devid_expected"], true);
  EXPECT_EQ(info["measurement"], false);
  EXPECT_EQ(info["range_g"], 2);
  EXPECT_EQ(info["full_resolution"], false);
  EXPECT_EQ(info["output_rate_hz"], 100.0);

  const auto csv = Lines(Ok({"--format", "csv", "info"}).out);
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[0].rfind("driver_bound,backend,devid,", 0), 0u) << csv[0];
  // rfind with position 0 matches only at the start of the line, so columns after the rate may be
  // added without breaking this. The device id is decimal in CSV, 229 for 0xE5, and hex in text.
  EXPECT_EQ(csv[1].rfind("true,sim,229,true,false,2,false,100.0", 0), 0u) << csv[1];

  const std::string text = Ok({"info"}).out;
  EXPECT_NE(text.find("0xE5 (ADXL345, as expected)"), std::string::npos) << text;
  EXPECT_NE(text.find("measurement:  off"), std::string::npos) << text;
  EXPECT_NE(text.find("+-2 g, 10-bit"), std::string::npos) << text;
  EXPECT_NE(text.find("100 Hz"), std::string::npos) << text;
}

#ifdef _WIN32
// The driver that did not open is named by its full path, with the usual causes.
// info says which read of X, Y and Z is in use, and why; watch works with either.
TEST(ToolInfo, TheCoherentReadAndWhy) {
  struct Case {
    std::vector<std::string> env;
    bool block_read;
    const char* host;
  };
  // The simulated host decides by itself in the first two cases. In the third the sensor sits on
  // an ICH but the setting says PIIX4: the setting wins, and the reason shown is the setting and
  // not the hardware.
  const Case cases[] = {
      {{}, true, "simulated ICH"},
      {{"KESTRANE_SIM_HOST=piix4"}, false, "simulated PIIX4"},
      {{"KESTRANE_SIM_HOST=ich", "KESTRANE_SMBUS_HOST=piix4"}, false, "KESTRANE_SMBUS_HOST=piix4"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool({"--format", "json", "info"}, c.env);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const json info = json::parse(run.out);
    EXPECT_EQ(info["i2c_block_read"], c.block_read) << c.host;
    EXPECT_EQ(info["host"], c.host);
    const ToolRun text = RunTool({"info"}, c.env);
    EXPECT_NE(
        text.out.find(std::string("I2C block read: ") + (c.block_read ? "yes" : "no") + " (" + c.host + ")"),
        std::string::npos)
        << text.out;
    // Z shows 1 g, which is 256 counts at the reset range of +-2 g and 10 bits. Both kinds of read
    // must give it.
    const ToolRun watch = RunTool({"--format", "json", "watch", "--count", "2", "--interval", "0"}, c.env);
    ASSERT_EQ(watch.exit_code, 0) << watch.err;
    EXPECT_NEAR(json::parse(Lines(watch.out)[1])["z"].get<int>(), 256, 12);
  }
}

TEST(ToolInfo, DriverThatDoesNotOpen) {
  // The report still goes to standard output as valid JSON although the run fails, so a script can
  // read the cause from it. The plain reason goes to standard error.
  const ToolRun run = RunTool({"info", "--format", "json"}, {"KESTRANE_SIM_FAULT=driver-closed"});
  EXPECT_EQ(run.exit_code, 1);
  const json info = json::parse(run.out);
  EXPECT_EQ(info["driver_bound"], false);
  const std::string file = info["driver_file"];
  // 14 is the length of the file name with its leading backslash. The next check finds a colon and
  // a backslash after the first character, a drive letter, so the path is a full one.
  EXPECT_EQ(file.substr(file.size() - 14), "\\inpoutx64.dll") << file;
  EXPECT_EQ(file.substr(1, 2), ":\\") << file;
  EXPECT_NE(info["hints"].get<std::string>().find("Memory Integrity (HVCI)"), std::string::npos);
  EXPECT_NE(run.err.find("inpoutx64: not open: sim: driver reports closed"), std::string::npos) << run.err;
}

TEST(ToolInfo, LinuxBackendsAreUsageErrors) {
  for (const char* backend : {"ioport", "i2c-dev:/dev/i2c-1"}) {
    const ToolRun run = RunTool({"--driver", backend, "info"});
    EXPECT_EQ(run.exit_code, 2) << backend;
    EXPECT_NE(run.err.find("; use sim or pawnio (for ports through InpOut, the third-party inpoutx64.dll"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
  }
}
#else
TEST(ToolInfo, DriverThatDoesNotOpen) {
  const ToolRun run = RunTool({"info", "--format", "json"}, {"KESTRANE_PORT_DRIVER=bogus"});
  EXPECT_EQ(run.exit_code, 1);
  const json info = json::parse(run.out);
  EXPECT_EQ(info["driver_bound"], false);
  EXPECT_EQ(info["backend"], "bogus");
  EXPECT_NE(info["driver_file"].get<std::string>().find("/libinpoutx64.so"), std::string::npos);
  EXPECT_NE(run.err.find("libinpoutx64: not open: unknown backend 'bogus'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("kestrane-gsensor: port driver not open"), std::string::npos) << run.err;
}
#endif

// Setting values echoed by the driver's reason stay one line of plain text.
TEST(ToolInfo, OddSettingValuesAreEscaped) {
  // The value holds an escape byte, a newline and 1000 letters: the first could steer a terminal,
  // the second split the message, and the third flood it.
  const ToolRun run =
      RunTool({"get", "0"}, {"KESTRANE_SIM_TIMING=\x1b[2Jfast\nslow" + std::string(1000, 'x')});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("unknown KESTRANE_SIM_TIMING '\\x1b[2Jfast\\x0aslow"), std::string::npos) << run.err;
  for (const std::string& line : Lines(run.err)) {
    // The 1000 letters alone would exceed 400 characters, so this holds only if the value is cut
    // short.
    EXPECT_LT(line.size(), 400u);
    for (const char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << line;
  }
  EXPECT_EQ(Lines(run.err).size(), 2u) << run.err;  // the driver's reason, the tool's
}

TEST(ToolGet, RegisterSpellings) {
  // Decimal 50, hex 0x32 and the names with or without the underscore, in either case, must lead
  // to one register, and the answer uses one spelling of the name.
  for (const char* reg : {"50", "0x32", "DATAX0", "DATA_X0", "datax0", "Data_X0"}) {
    const json got = json::parse(Ok({"get", reg, "--format", "json"}).out);
    EXPECT_EQ(got["register"], 50) << reg;
    EXPECT_EQ(got["name"], "DATAX0") << reg;
  }
  EXPECT_EQ(Ok({"get", "BW_RATE"}).out, "0x0A\n");
  EXPECT_EQ(Ok({"get", "0", "--format", "csv"}).out, "register,name,value\n0,DEVID,229\n");
  // A register without a name can still be read; its name is then null in JSON, not an empty
  // string or a missing key.
  EXPECT_EQ(json::parse(Ok({"get", "200", "--format", "json"}).out)["name"], nullptr);
}

TEST(ToolSet, WritesQuietlyAndVerifies) {
  const ToolRun run = Ok({"set", "POWER_CTL", "0x08", "--verify"});
  EXPECT_EQ(run.out, "");
  // The same write as above by number instead of name. It does not build on that one, since each
  // run has a freshly reset sensor.
  Ok({"set", "45", "8"});
  Ok({"set", "OFSX", "0xFF", "--mask", "0x0F", "--verify"});

  // Register 58 is outside the device's map: the write is carried out, the read-back shows 0.
  const ToolRun unmapped = RunTool({"set", "58", "0x12", "--verify"});
  // A read-back that differs fails the run even though the write itself was accepted.
  EXPECT_EQ(unmapped.exit_code, 1);
  EXPECT_NE(unmapped.err.find("register 58: read back 0x00 after writing 0x12"), std::string::npos)
      << unmapped.err;
}

TEST(ToolDump, EachFormat) {
  const json dump = json::parse(Ok({"dump", "--format", "json"}).out);
  ASSERT_EQ(dump.size(), 30u);
  std::map<std::string, json> by_name;
  // Indexing by name later on creates a null entry for a name that is absent.
  for (const auto& row : dump) by_name[row["name"]] = row;
  EXPECT_EQ(by_name["DEVID"]["value"], 0xE5);
  EXPECT_EQ(by_name["DEVID"]["decoded"], "ADXL345");
  EXPECT_EQ(by_name["POWER_CTL"]["decoded"], "standby");
  EXPECT_EQ(by_name["BW_RATE"]["value"], 0x0A);
  EXPECT_EQ(by_name["BW_RATE"]["decoded"], "100 Hz");
  EXPECT_EQ(by_name["DATA_FORMAT"]["decoded"], "+-2 g, 10-bit, right-justified");
  // Reading these would clear events or take a FIFO entry: not read unless --all.
  for (const char* name : {"INT_SOURCE", "DATAX0", "DATAZ1"}) {
    // A null value alone would also be seen for a row that is missing altogether. The next check
    // settles it, because taking a string from null throws.
    EXPECT_TRUE(by_name[name]["value"].is_null()) << name;
    EXPECT_NE(by_name[name]["decoded"].get<std::string>().find("not read"), std::string::npos) << name;
  }
  // With --all the registers left out above are read after all, so their rows carry a value and
  // its decoding in place of null.
  const json all = json::parse(Ok({"dump", "--all", "--format", "json"}).out);
  for (const auto& row : all) {
    if (row["name"] == "INT_SOURCE") {
      EXPECT_EQ(row["decoded"], "Watermark");
    }
    if (row["name"] == "DATAZ1") {
      EXPECT_FALSE(row["value"].is_null());
    }
  }
  EXPECT_EQ(by_name["DATAZ1"]["type"], "R");
  EXPECT_EQ(by_name["FIFO_STATUS"]["description"], "FIFO status");

  const auto csv = Lines(Ok({"dump", "--format", "csv"}).out);
  ASSERT_EQ(csv.size(), 31u);
  EXPECT_EQ(csv[0], "register,name,type,value,decoded,description");
  // The decoded text contains commas and so must be quoted, or the row would split into too many
  // columns. The description has none and stays bare.
  EXPECT_EQ(csv[12],
            "39,ACT_INACT_CTL,R/W,0,\"activity dc, act none; inactivity dc, inact none\","
            "Axis enable control for activity and inactivity detection");

  const auto text = Lines(Ok({"dump"}).out);
  ASSERT_EQ(text.size(), 30u);
  EXPECT_EQ(text[17].substr(0, 27), " 45  POWER_CTL       R/W  0");
}

TEST(ToolWatch, CountsSamplesInEveryUnitAndFormat) {
  const ToolRun raw = Ok({"watch", "--count", "3", "--interval", "20", "--format", "json"});
  const auto lines = Lines(raw.out);
  ASSERT_EQ(lines.size(), 3u);
  double previous = -1;
  for (const auto& line : lines) {
    const json sample = json::parse(line);
    EXPECT_NEAR(sample["z"].get<double>(), 256, 15);
    EXPECT_NEAR(sample["x"].get<double>(), 0, 15);
    EXPECT_GT(sample["time_s"].get<double>(), previous);
    previous = sample["time_s"];
  }
  EXPECT_GE(previous, 0.039);  // samples keep their 20 ms spacing, never early
  EXPECT_LT(previous, 1.0);
  EXPECT_NE(raw.err.find("measurement was off; turned it on"), std::string::npos);

  const json g = json::parse(Lines(Ok({"watch", "--count", "1", "--units", "g", "--format", "json"}).out)[0]);
  EXPECT_NEAR(g["z_g"].get<double>(), 1.0, 0.06);
  const json ms2 =
      json::parse(Lines(Ok({"watch", "--count", "1", "--units", "m/s2", "--format", "json"}).out)[0]);
  EXPECT_NEAR(ms2["z_ms2"].get<double>(), 9.81, 0.5);

  const auto csv = Lines(Ok({"watch", "--count", "2", "--interval", "0", "--format", "csv"}).out);
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv[0], "time_s,x,y,z");

  const auto text = Lines(Ok({"watch", "--count", "2", "--interval", "0"}).out);
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[0], "   time_s         x         y         z");  // each name over its column
  EXPECT_EQ(text[1].substr(0, 9), "    0.000");
}

#ifndef _WIN32  // the runner sends SIGINT and redirects to devices
// Results that could not be written are not a success, and watch stops at once.
TEST(ToolOutput, AFullDiskIsAnError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get", "0"}, std::vector<std::string>{"watch", "--interval", "0"}}) {
    const ToolRun run = RunTool(args, {}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(run.exit_code, 1) << args[0];
    EXPECT_NE(run.err.find("cannot write the results to standard output: No space left on device"),
              std::string::npos)
        << run.err;
  }
}

// A controller that is stuck will not answer the next register either: one
// message and an end, not 30 waits of a second.
TEST(ToolDump, StopsAtAWedgedController) {
  double seconds = 0;
  const ToolRun run = RunTool({"dump"}, {"KESTRANE_SIM_FAULT=stuck-busy"}, {.seconds = &seconds});
  EXPECT_EQ(run.exit_code, 1);
  // The whole of standard error is compared, not a part of it, so a second message for a further
  // register would fail here.
  EXPECT_EQ(run.err,
            "kestrane-gsensor: dump stopped: register 0 (DEVID): controller busy: still busy 1000 ms "
            "before the transaction\n");
  EXPECT_EQ(run.out, "");
  // One wait of 1000 ms fits well within 5 s; thirty of them would not.
  EXPECT_LT(seconds, 5.0);
}

// Ctrl-C while a transaction waits for the controller: that transaction runs
// to its end, then watch stops cleanly instead of reporting its time-out.
TEST(ToolWatch, CtrlCDuringALongWaitStopsCleanly) {
  // With this fault a transaction times out only after 5000 ms, so a signal at 300 ms is meant to
  // land inside the first wait. The time-out still happens, but must not reach standard error or
  // the exit code.
  const ToolRun run = RunTool({"watch"}, {"KESTRANE_SIM_FAULT=never-done"}, {.interrupt_after_ms = 300});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// The helper's own bound: a run that never ends fails the test quickly,
// naming itself, rather than holding the suite until ctest's time-out.
TEST(ToolRunner, ARunPastItsLimitIsKilledAndNamed) {
  double seconds = 0;
  const ToolRun run = RunTool({"watch", "--interval", "50"}, {},
                              {.seconds = &seconds, .limit = std::chrono::milliseconds(500)});
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_NE(run.err.find("kestrane-gsensor watch --interval 50: still running after 0.5 s, killed"),
            std::string::npos)
      << run.err;
  EXPECT_LT(seconds, 5.0);
}

TEST(ToolWatch, CtrlCEndsCleanly) {
  // The signal is tied to lines received and not to time, so output is known to be flowing when it
  // comes. More lines may follow before it takes effect, hence at least 3 below.
  const ToolRun run = RunTool({"watch", "--interval", "50"}, {}, {.interrupt_after_lines = 3});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_GE(Lines(run.out).size(), 3u);
  EXPECT_EQ(run.out.back(), '\n');  // no line cut short
}
#endif

TEST(ToolHelp, HelpAndVersion) {
  const ToolRun help = Ok({"--help"});
  for (const char* command : {"info", "get", "set", "dump", "watch"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  // The version is joined by the compiler to the strings beside it, so the macro must be a string
  // literal.
  EXPECT_EQ(Ok({"--version"}).out, "kestrane-gsensor " KESTRANE_VERSION "\n");
}

// One run that must fail: its arguments, the exit code and a fragment that standard error has to
// contain.
struct BadInput {
  std::vector<std::string> args;
  int exit_code;
  std::string message;
};

// GoogleTest finds this by the parameter's type and uses it to describe a case. Going through
// Printable keeps control bytes and the 30 KiB argument out of the test log.
void PrintTo(const BadInput& c, std::ostream* os) {
  for (const auto& arg : c.args) *os << Printable(arg) << ' ';
}

class ToolBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(ToolBadInput, ExitCodeAndOneLineReason) {
  const BadInput& c = GetParam();
  const ToolRun run = RunTool(c.args);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  // One line of reason, however long or odd the input (and for a usage error the pointer to --help).
  const auto lines = Lines(run.err);
  // Counts the lines that start with the program's name. A raw newline from an argument, or a
  // second report of the same error, would break the count or the length limit below.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("kestrane-gsensor: ", 0) == 0; }),
            1)
      << run.err;
  // Only usage errors point to --help, since the help text cannot cure a refusal by the device.
  if (c.exit_code == 2) {
    EXPECT_EQ(lines.back(), "Run 'kestrane-gsensor --help' for usage.");
  }
  EXPECT_LT(run.err.size(), 600u);
}

// Exit code 2 marks input rejected as typed, 1 a well-formed request refused later: "get 5" is a
// valid number but a reserved register, and orientation -z is a valid choice that the sensor
// contradicts by reading +1 g on Z. That case also shows that a value starting with a dash is not
// taken for an option. The count 18446744073709551616 is 2 to the 64th, one more than 64 bits
// hold. Entries with spaces around the 3 make sure that numbers are not trimmed.
const BadInput kBadInputs[] = {
    BadInput{{"get", "FOO"}, 2, "unknown register: 'FOO'"},
    BadInput{{"get", "256"}, 2, "register out of range (0 to 255): '256'"},
    BadInput{{"get", "123456789"}, 2, "register out of range (0 to 255): '123456789'"},
    BadInput{{"get", "-5"}, 2, "register out of range (0 to 255): '-5'"},
    BadInput{{"get", "0x"}, 2, "unknown register: '0x'"},
    BadInput{{"get", "\x1b[31mred\nline\\"}, 2, "unknown register: '\\x1b[31mred\\nline\\'"},
    BadInput{{"get", std::string(30 * 1024, 'A')}, 2, "AAA... (30720 bytes)"},
    BadInput{{"set", "45", "256"}, 2, "value out of range (0 to 255): '256'"},
    BadInput{{"set", "45", "abc"}, 2, "value is not a number (0x hex or decimal): 'abc'"},
    BadInput{{"set", "45", "8", "--mask", ""}, 2, "mask is not a number (0x hex or decimal): ''"},
    BadInput{{"watch", "--count", "-1"}, 2, "--count takes a plain decimal number"},
    BadInput{{"watch", "--count", " 3"}, 2, "--count takes a plain decimal number"},
    BadInput{{"watch", "--count", "3 "}, 2, "--count takes a plain decimal number"},
    BadInput{{"watch", "--count", "18446744073709551616"}, 2, "--count out of range"},
    BadInput{
        {"watch", "--interval", "abc"}, 2, "--interval takes a plain decimal number (0 to 3600000): 'abc'"},
    BadInput{{"watch", "--interval", "3600001"}, 2, "--interval out of range (0 to 3600000)"},
    BadInput{{"frobnicate"}, 2, "unknown command 'frobnicate'"},
    BadInput{{"sim", "frob"}, 2, "unknown sim command 'frob'; use reset"},
    BadInput{{"sim"}, 2, "subcommand is required"},
    BadInput{{"sim", "reset"}, 2, "KESTRANE_SIM_DEVICE=private gives each process a sensor of its own"},
    BadInput{{"selftest", "--samples", "0"}, 2, "--samples 0: at least one sample is needed"},
    BadInput{{"selftest", "--samples", "1e3"}, 2, "--samples takes a plain decimal number"},
    BadInput{{"selftest", "--supply", "5"}, 2, "--supply '5': the supply voltage in volts, 2.0 to 3.6"},
    BadInput{{"selftest", "--supply", "2.5V"}, 2, "--supply '2.5V'"},
    BadInput{{"selftest", "--supply", ""}, 2, "--supply ''"},
    BadInput{{"calibrate", "--orientation", "up"}, 2, "--orientation: 'up': use +z, -z, +x, -x, +y or -y"},
    BadInput{{"calibrate", "--orientation", "z"}, 2, "--orientation: 'z'"},
    BadInput{{"calibrate", "--orientation", "-z"}, 1, "Z reads +1.0"},
    BadInput{{"set", "45", "0x1FF"}, 2, "value out of range"},
    BadInput{{"set", "45", "8", "--mask", "0x100"}, 2, "mask out of range"},
    BadInput{{"set", "45"}, 2, "VALUE is required"},
    BadInput{{}, 2, "subcommand is required"},
    BadInput{{"--format", "xml", "info"}, 2, "xml"},
    BadInput{{"watch", "--units", "furlongs"}, 2, "furlongs"},
    BadInput{{"dump", "--bogus"}, 2, "--bogus"},
    BadInput{{"get", "5"}, 1, "register 5: refused: reserved address"},
    BadInput{{"set", "43", "1"}, 1, "register 43 (ACT_TAP_STATUS): refused: read-only register"},
    BadInput{{"set", "DEVID", "1"}, 1, "register 0 (DEVID): refused: read-only register"},
    BadInput{{"--driver", "bogus", "get", "0"}, 2, "--driver: unknown backend 'bogus'; use sim"},
#ifndef _WIN32
    BadInput{{"--driver", "ioport", "sim", "reset"}, 2, "sim reset resets the simulated sensor; the backend"},
#endif
};

// Test names may hold only letters, digits and underscores, so the arguments cannot serve. The
// index does, which means that an entry added in the middle renumbers the cases after it.
INSTANTIATE_TEST_SUITE_P(Table, ToolBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct FaultCase {
  std::string fault;
  int exit_code;
  std::string message;
};

// Prints just the fault's name, which is enough to tell the cases apart.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

class ToolFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ToolFault, TellsTheCause) {
  const FaultCase& c = GetParam();
  // The fault is set through the environment and the command stays the same, so differences
  // between the cases come from the fault alone.
  const ToolRun run = RunTool({"get", "POWER_CTL"}, {"KESTRANE_SIM_FAULT=" + c.fault});
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    EverySimulatedFault, ToolFault,
    ::testing::Values(
        FaultCase{"stuck-busy", 1, "register 45 (POWER_CTL): controller busy: still busy 1000 ms"},
        FaultCase{"never-done", 1, "register 45 (POWER_CTL): transaction timed out after 5000 ms"},
        FaultCase{"no-complete", 0, ""},
        FaultCase{"no-device", 1, "register 45 (POWER_CTL): bus or device error"},
        FaultCase{"driver-closed", 1, "register 45 (POWER_CTL): port driver not open"}),
    [](const auto& info) {
      std::string name = info.param.fault;
      // The faults are spelled with dashes, which test names do not allow: "stuck-busy" becomes
      // "stuck_busy".
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

namespace {

// A capture on the bus-timed simulation with the counter motion, where every
// sample's X tells its index: X = n + 1, wrapping within 10 bits.
const std::vector<std::string> kCounterSensor = {"KESTRANE_SIM_TIMING=bus", "KESTRANE_SIM_MOTION=counter"};

// Adding 512 before the remainder and taking it off afterwards puts the result in -512 to 511.
// Sample 0 gives 1, sample 510 gives 511, and sample 511 gives 1024 % 1024 - 512 = -512. The cast
// comes before the subtraction because the unsigned value could not go below zero.
int CounterX(uint64_t n) { return static_cast<int>((n + 1 + 512) % 1024) - 512; }

}  // namespace

TEST(ToolCapture, EverySampleInOrderAtTheRate) {
  const ToolRun run =
      RunTool({"--format", "csv", "capture", "--rate", "400", "--seconds", "0.5"}, kCounterSensor);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines[0], "n,t,x,y,z");
  for (size_t i = 1; i < lines.size(); ++i) {
    const uint64_t n = i - 1;
    EXPECT_EQ(lines[i], std::to_string(n) + "," + json(std::round(n / 400.0 * 1e6) / 1e6).dump() + "," +
                            std::to_string(CounterX(n)) + "," + std::to_string(-CounterX(n)) + ",256");
  }
  EXPECT_NE(run.err.find("capture: 200 samples at 400 Hz"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; 0 lost;"), std::string::npos) << run.err;
  const ToolRun one = RunTool({"capture", "--rate", "400", "--count", "1"}, kCounterSensor);
  EXPECT_NE(one.err.find("capture: 1 sample at 400 Hz"), std::string::npos) << one.err;
}

// A part 3 % fast: a time asked for is the part's own (3 % more samples than
// the nominal rate makes), the summary gives the rate measured, and
// --wall-clock adds each sample's UTC time, rising with t.
TEST(ToolCapture, ThePartsOwnClockGivesTheTimes) {
  std::vector<std::string> env = kCounterSensor;
  env.emplace_back("KESTRANE_SIM_ODR_ERROR=+3%");
  const ToolRun run =
      RunTool({"--format", "csv", "capture", "--rate", "400", "--seconds", "1", "--wall-clock"}, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = Lines(run.out);
  EXPECT_EQ(lines[0], "n,t,utc,x,y,z");
  EXPECT_NEAR(static_cast<double>(lines.size() - 1), 412, 1);
  EXPECT_NE(run.err.find("capture: " + std::to_string(lines.size() - 1) +
                         " samples at 400 Hz (the part's clock: 41"),
            std::string::npos)
      << run.err;
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)");
  std::string last_utc;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t from = lines[i].find(',', lines[i].find(',') + 1) + 1;
    const std::string utc = lines[i].substr(from, lines[i].find(',', from) - from);
    ASSERT_TRUE(std::regex_match(utc, iso)) << lines[i];
    EXPECT_GT(utc, last_utc);  // ISO times sort as they fall
    last_utc = utc;
  }
}

// Stopped longer than the FIFO holds: the gap is written where it happened,
// and the exit status says samples were lost. Where the part's clock, a few
// samples into the run, cannot yet say how many the gap held, it is written
// as the fewest it may be and the rest as a gap of its own once the clock
// tells; the index is never ahead of the data, and the last row's exact. A stop near
// the window's end is a gap up to its end, and the summary counts the losses
// inside the window, no more.
TEST(ToolCapture, ALossIsWrittenWhereItHappenedAndFailsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "the runner stops processes with SIGSTOP";
#endif
  struct Case {
    std::vector<std::string> window;  // 400 samples either way
    RunOptions stop;
  };
  const Case cases[] = {{{"--seconds", "1"}, {.pause_after_lines = 20, .pause_for_ms = 200}},
                        {{"--count", "400"}, {.pause_after_lines = 390, .pause_for_ms = 300}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.front());
    std::vector<std::string> args = {"--format", "json", "capture", "--rate", "400"};
    args.insert(args.end(), c.window.begin(), c.window.end());
    const ToolRun run = RunTool(args, kCounterSensor, c.stop);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    uint64_t gaps = 0, lost = 0, next_n = 0;
    // How far the data's own count is ahead of the index: none before a gap.
    int shift = 0;
    bool after_gap = false;
    for (const auto& line : Lines(run.out)) {
      const json record = json::parse(line);
      if (record.contains("gap")) {
        ++gaps;
        EXPECT_EQ(record["gap"]["from_n"], next_n);
        lost += record["gap"]["lost"].get<uint64_t>();
        next_n += record["gap"]["lost"].get<uint64_t>();
        after_gap = true;
        continue;
      }
      ASSERT_EQ(record["n"], next_n);
      const int ahead = (record["x"].get<int>() - CounterX(next_n) + 1024 + 512) % 1024 - 512;
      if (after_gap) shift = ahead;
      ASSERT_GE(shift, 0) << "n " << next_n << ": an index ahead of the data would come twice";
      ASSERT_EQ(ahead, shift);  // between gaps the data agree with the index
      after_gap = false;
      ++next_n;
    }
    EXPECT_EQ(shift, 0) << "the gaps' count was left short";
    EXPECT_GE(gaps, 1u);  // the stop; a loaded machine may add one of its own
    EXPECT_GT(lost, 0u);
    // Rows and gaps fill the window: a count exactly; a time by the part's
    // clock as measured, to within the sample on the window's edge.
    EXPECT_NEAR(static_cast<double>(next_n), 400, c.window.front() == "--count" ? 0 : 1);
    EXPECT_NE(run.err.find("; " + std::to_string(lost) + " lost;"), std::string::npos) << run.err;
  }
}

// 0 means what it means to watch and events: no limit, until Ctrl-C.
TEST(ToolCapture, CountZeroRunsUntilStopped) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows runner sends no Ctrl-C: ctrl_c_wine.sh sends it from Linux";
#endif
  const ToolRun run = RunTool({"capture", "--rate", "100", "--count", "0"}, kCounterSensor,
                              RunOptions{.interrupt_after_lines = 20});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_GE(Lines(run.out).size(), 20u);
}

TEST(ToolCapture, Refusals) {
  struct Case {
    std::vector<std::string> args, env;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {{"capture", "--rate", "1600", "--count", "1"},
       {},
       2,
       "more than the 100 kHz bus empties without loss"},
      {{"capture", "--rate", "7", "--count", "1"},
       {},
       2,
       "one of the sensor's rates in Hz: 0.10, 0.20, 0.39, 0.78, 1.56, 3.13, 6.25, 12.5, 25,"},
      {{"capture", "--rate", "400", "--range", "3"}, {}, 2, "--range: '3': use 2, 4, 8 or 16"},
      {{"capture", "--rate", "400", "--seconds", "0"},
       {},
       2,
       "--seconds '0': a time in seconds, more than 0"},
      {{"capture", "--rate", "400", "--seconds", "0.001"},
       {},
       2,
       "--seconds '0.001': shorter than one sample at 400 Hz (0.0025 s)"},
      {{"capture", "--rate", "400", "--seconds", "1", "--count", "5"}, {}, 2, "excludes"},
      {{"capture", "--count", "5"}, {}, 2, "--rate is required"},
      {{"capture", "--rate", "400", "--count", "5"},
       {"KESTRANE_SIM_HOST=piix4"},
       1,
       "capture needs the I2C block read"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args, c.env);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A message names what went wrong where the user can act on it.
TEST(ToolMessages, NameTheCauseAndTheFix) {
  // The folder does not exist, so the file cannot be created. The expected text stops at the colon
  // because the system's reason after it differs between platforms.
  const std::string missing = "kestrane-no-such-folder/x";
  struct Case {
    std::vector<std::string> args, env;
    int exit_code;
    std::string message;
  };
  // An unknown host setting is only a warning, and info still succeeds. In the second case the
  // setting claims an ICH on a simulated PIIX4: capture gets past the check that stops it in the
  // refusals above and fails at the read itself, so the message has to name the setting as the
  // cause.
  const Case cases[] = {
      {{"info"}, {"KESTRANE_SMBUS_HOST=ICH"}, 0, "KESTRANE_SMBUS_HOST 'ICH' is unknown: use ich or piix4"},
      {{"capture", "--rate", "100", "--count", "5"},
       {"KESTRANE_SIM_HOST=piix4", "KESTRANE_SMBUS_HOST=ich"},
       1,
       "as KESTRANE_SMBUS_HOST=ich is set, the controller lacks the I2C block read it was sent (a PIIX4)"},
      {{"save", missing}, {}, 1, "cannot write '" + missing + "': "},
      {{"capture", "--rate", "100", "--count", "5", "--output", missing},
       {},
       1,
       "cannot write '" + missing + "': "},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.args, c.env);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}
