// SPDX-License-Identifier: MIT
// The Modbus map and server in-process: every figure of the metrics
// endpoint in both encodings, the addresses it serves, and what a master
// may send (whole, split, joined, malformed, too many of them, silent),
// over loopback with the time moved by hand.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "adxl345.h"
#include "metrics_fixture.h"
#include "modbus_map.h"
#include "modbus_server.h"

using namespace kestrane::fleet;
using namespace fleet_fixture;
namespace map = kestrane::fleet::modbus_map;

namespace {

constexpr double kRate = 400;

VibrationMetrics TwoSecondsOfSine() {
  VibrationMetrics metrics(1.0);
  metrics.SetUp(true);
  for (uint64_t n = 0; n < 800; n += 25) metrics.Add({n, Sine(n, 25, kRate), kGPerCount, kRate, 400.4});
  metrics.AddEvents(kestrane::adxl345::kIntSingleTap);
  return metrics;
}

size_t IndexOf(const std::string& name) {
  const auto& figures = map::Figures();
  for (size_t i = 0; i < figures.size(); ++i) {
    if (figures[i].name == name) return i;
  }
  ADD_FAILURE() << "no figure " << name;
  return 0;
}

struct Read {
  float as_float;
  uint32_t as_integer;
};
Read ReadFigure(const std::vector<uint16_t>& registers, const std::string& name) {
  const size_t i = IndexOf(name);
  const auto pair = [&](size_t at) { return static_cast<uint32_t>(registers[at]) << 16 | registers[at + 1]; };
  return {std::bit_cast<float>(pair(map::kFloatBase + 2 * i)), pair(map::kIntegerBase + 2 * i)};
}

std::vector<uint16_t> Filled(const VibrationMetrics& metrics) {
  std::vector<uint16_t> registers(map::RegisterCount());
  map::Fill(metrics, registers);
  return registers;
}

// A metric's sample, as the exposition names it, to the map's figure.
std::string FigureOf(const std::string& sample) {
  static const std::vector<std::pair<std::regex, std::string>> kNames = {
      {std::regex(R"re(kestrane_gsensor_(up|samples)(_total)?)re"), "$1"},
      {std::regex(R"re(kestrane_gsensor_samples_lost_total)re"), "samples_lost"},
      {std::regex(R"re(kestrane_gsensor_(output|measured)_rate_hertz)re"), "$1_rate"},
      {std::regex(R"re(kestrane_gsensor_window_seconds)re"), "window"},
      {std::regex(R"re(kestrane_gsensor_events_total\{kind="(\w+)-?(\w*)"\})re"), "events_$1_$2"},
      {std::regex(R"re(kestrane_gsensor_acceleration_(rms|peak)_meters_per_second_squared\{axis="(\w)"\})re"),
       "$2_$1"},
      {std::regex(R"re(kestrane_gsensor_acceleration_crest_factor\{axis="(\w)"\})re"), "$1_crest_factor"},
      {std::regex(R"re(kestrane_gsensor_velocity_rms_meters_per_second\{axis="(\w)",band=.*)re"),
       "$1_velocity_rms"},
      {std::regex(
           R"re(kestrane_gsensor_octave_band_rms_meters_per_second_squared\{axis="(\w)",band="(\d+)\.?(\d*)"\})re"),
       "$1_octave_$2_$3hz"},
  };
  for (const auto& [pattern, name] : kNames) {
    if (std::regex_match(sample, pattern)) {
      std::string figure = std::regex_replace(sample, pattern, name);
      // "events_tap_" and "x_octave_8_hz": the empty second part goes.
      figure = std::regex_replace(figure, std::regex("_$|__"), "");
      return std::regex_replace(figure, std::regex("_hz$"), "hz");
    }
  }
  return "";
}

}  // namespace

// Each figure the endpoint serves reads the same from the registers, as a
// float and as its scaled integer. The sums are left out: a growing sum in
// float32 loses the precision they exist for, and PLCs have the RMS itself.
TEST(ModbusMap, EveryFigureOfTheEndpointInBothEncodings) {
  const VibrationMetrics metrics = TwoSecondsOfSine();
  const auto registers = Filled(metrics);
  size_t compared = 0;
  for (const auto& [sample, value] : Samples(Written(metrics))) {
    if (sample.find("_sum_") != std::string::npos || sample.find("build_info") != std::string::npos) continue;
    const std::string name = FigureOf(sample);
    ASSERT_FALSE(name.empty()) << sample << " has no figure in the map";
    const map::Figure& figure = map::Figures()[IndexOf(name)];
    const Read read = ReadFigure(registers, name);
    EXPECT_NEAR(read.as_float, value, 1e-6 * std::abs(value) + 1e-9) << name;
    EXPECT_NEAR(read.as_integer, value * figure.scale, 0.5) << name;
    ++compared;
  }
  EXPECT_GT(compared, 30u);
  EXPECT_EQ(ReadFigure(registers, "map_version").as_integer, map::kVersion);
  EXPECT_EQ(ReadFigure(registers, "events_tap").as_integer, 1u);
  const double rms = 0.1 * kestrane::adxl345::kStandardGravity / std::numbers::sqrt2;
  EXPECT_NEAR(ReadFigure(registers, "x_rms").as_float, rms, 0.02 * rms);
}

// Before a whole window, and for a band above half the rate, a figure is
// unknown: NaN and kNoValue, never a zero a PLC would take as still.
TEST(ModbusMap, WhatIsNotKnownReadsAsNoValue) {
  VibrationMetrics metrics(1.0);
  metrics.Add({0, Sine(0, 100, kRate), kGPerCount, kRate, kRate});
  auto registers = Filled(metrics);
  EXPECT_TRUE(std::isnan(ReadFigure(registers, "x_rms").as_float));
  EXPECT_EQ(ReadFigure(registers, "x_rms").as_integer, map::kNoValue);
  EXPECT_EQ(ReadFigure(registers, "samples").as_integer, 100u);
  registers = Filled(TwoSecondsOfSine());
  // 250 Hz's band reaches 354 Hz, above the half of 400 Hz.
  EXPECT_EQ(ReadFigure(registers, "y_octave_250hz").as_integer, map::kNoValue);
  EXPECT_NE(ReadFigure(registers, "y_octave_125hz").as_integer, map::kNoValue);
}

TEST(ModbusMap, ServedAddresses) {
  const unsigned span = 2 * static_cast<unsigned>(map::Figures().size());
  struct Case {
    unsigned address, count;
    bool served;
  } cases[] = {
      {0, 1, true},
      {0, span, true},
      {1, span, false},  // one past the floats
      {span - 1, 1, true},
      {span, 1, false},  // the gap
      {map::kIntegerBase - 1, 2, false},
      {map::kIntegerBase, span, true},
      {map::kIntegerBase + span - 2, 2, true},
      {map::kIntegerBase + span, 1, false},
      {span - 2, 4, false},  // across the gap
      {0, 0, false},
      {65535, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(map::Served(c.address, c.count), c.served) << c.address << "+" << c.count;
}

namespace {

// A server on a port of its own, served a turn at a time on a clock moved by hand.
class ModbusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = ModbusServer::Open(
        {.address = "0", .unit = 7, .masters = 3}, [this](std::span<uint16_t> r) { map::Fill(metrics_, r); },
        [this](const std::string& line) { said_.push_back(line); }, &why);
    ASSERT_TRUE(server_) << why;
  }

  int Connect() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(server_->Address().substr(10))));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Turns(3);
    return fd;
  }

  // A few turns of the loop, as the fleet client's would take them.
  void Turns(int turns) {
    for (int i = 0; i < turns; ++i) {
      std::vector<pollfd> polled;
      server_->AddPollFds(polled);
      poll(polled.data(), polled.size(), 5);
      server_->Serve(polled, now_us_);
    }
  }

  // What the server sent back, after a few turns: empty when it closed or said nothing.
  std::vector<uint8_t> Answer(int fd, const std::vector<uint8_t>& sent) {
    EXPECT_EQ(send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
    return Received(fd);
  }
  std::vector<uint8_t> Received(int fd) {
    Turns(3);
    std::vector<uint8_t> got(300);
    const ssize_t n = recv(fd, got.data(), got.size(), MSG_DONTWAIT);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
  }
  // Whether the server let `fd` go: its end reads as closed.
  bool Closed(int fd) {
    Turns(3);
    uint8_t byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  }

  VibrationMetrics metrics_ = TwoSecondsOfSine();
  std::vector<std::string> said_;
  std::unique_ptr<ModbusServer> server_;
  uint64_t now_us_ = 1'000'000;
};

// MBAP (transaction 0x1234, protocol 0, the length), unit, then the PDU.
std::vector<uint8_t> Frame(uint8_t unit, std::vector<uint8_t> pdu) {
  const size_t length = pdu.size() + 1;
  std::vector<uint8_t> frame = {
      0x12, 0x34, 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), unit};
  for (const uint8_t byte : pdu) frame.push_back(byte);
  return frame;
}
std::vector<uint8_t> ReadInput(uint16_t address, uint16_t count, uint8_t unit = 7) {
  return Frame(unit, {0x04, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                      static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}
// The exception a reply carries; nullopt when it is none.
std::optional<uint8_t> ExceptionOf(const std::vector<uint8_t>& reply) {
  if (reply.size() != 9 || (reply[7] & 0x80) == 0) return std::nullopt;
  return reply[8];
}

}  // namespace

// A whole read: the header echoed, the registers the map holds.
TEST_F(ModbusServerTest, AReadGetsTheRegisters) {
  const int master = Connect();
  const size_t x_rms = IndexOf("x_rms");
  const auto reply = Answer(master, ReadInput(static_cast<uint16_t>(map::kIntegerBase + 2 * x_rms), 2));
  ASSERT_EQ(reply.size(), 9u + 4);
  EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 8),
            (std::vector<uint8_t>{0x12, 0x34, 0, 0, 0, 7, 7, 0x04}));
  EXPECT_EQ(reply[8], 4);  // bytes of registers
  const uint32_t integer =
      static_cast<uint32_t>(reply[9] << 24 | reply[10] << 16 | reply[11] << 8 | reply[12]);
  EXPECT_EQ(integer, ReadFigure(Filled(metrics_), "x_rms").as_integer);
  close(master);
}

// What it does not serve gets the exception that says so, and the master stays connected.
TEST_F(ModbusServerTest, ExceptionsForWhatItDoesNotServe) {
  const unsigned span = 2 * static_cast<unsigned>(map::Figures().size());
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    uint8_t exception;
  } cases[] = {
      {"holding registers", Frame(7, {0x03, 0, 0, 0, 1}), 0x01},
      {"coils", Frame(7, {0x01, 0, 0, 0, 1}), 0x01},
      {"a register written", Frame(7, {0x06, 0, 0, 0, 1}), 0x01},
      {"registers written", Frame(7, {0x10, 0, 0, 0, 1, 2, 0, 1}), 0x01},
      {"device identification", Frame(7, {0x2B, 0x0E, 1, 0}), 0x01},
      {"past the floats", ReadInput(static_cast<uint16_t>(span - 1), 2), 0x02},
      {"in the gap", ReadInput(500, 1), 0x02},
      {"past the integers", ReadInput(static_cast<uint16_t>(map::kIntegerBase + span), 1), 0x02},
      {"the last address", ReadInput(65535, 1), 0x02},
      {"no registers", ReadInput(0, 0), 0x03},
      {"more than a frame holds", ReadInput(0, 126), 0x03},
      {"a read cut short", Frame(7, {0x04, 0, 0}), 0x03},
      {"a read too long", Frame(7, {0x04, 0, 0, 0, 1, 0}), 0x03},
      {"another unit", ReadInput(0, 2, 1), 0x0B},
  };
  const int master = Connect();
  for (const Case& c : cases) EXPECT_EQ(ExceptionOf(Answer(master, c.frame)), c.exception) << c.what;
  EXPECT_EQ(Answer(master, ReadInput(0, 2)).size(), 13u) << "a good read after them all";
  EXPECT_EQ(Answer(master, ReadInput(0, 2, 0xFF)).size(), 13u) << "the server itself";
  close(master);
}

// TCP keeps no frame boundaries: one split over three sends is one read,
// two in one send are two.
TEST_F(ModbusServerTest, FramesSplitAndJoined) {
  const int master = Connect();
  const auto frame = ReadInput(0, 2);
  EXPECT_TRUE(Answer(master, {frame.begin(), frame.begin() + 3}).empty());
  EXPECT_TRUE(Answer(master, {frame.begin() + 3, frame.begin() + 8}).empty());
  EXPECT_EQ(Answer(master, {frame.begin() + 8, frame.end()}).size(), 13u);
  std::vector<uint8_t> two = frame;
  two.insert(two.end(), frame.begin(), frame.end());
  EXPECT_EQ(Answer(master, two).size(), 26u);
  // Three hundred at once, more than one turn reads: each answered, over the turns it takes.
  std::vector<uint8_t> many;
  for (int i = 0; i < 300; ++i) many.insert(many.end(), frame.begin(), frame.end());
  ASSERT_EQ(send(master, many.data(), many.size(), MSG_NOSIGNAL), static_cast<ssize_t>(many.size()));
  size_t answered = 0;
  for (int turn = 0; turn < 300 && answered < 300 * 13; ++turn) answered += Received(master).size();
  EXPECT_EQ(answered, 300u * 13);
  close(master);
}

// What is no Modbus at all ends the connection, at once; the others keep theirs.
TEST_F(ModbusServerTest, NoModbusIsLetGo) {
  const std::vector<std::vector<uint8_t>> frames = {
      {0x12, 0x34, 0, 1, 0, 6, 7, 4, 0, 0, 0, 1},  // another protocol
      {0x12, 0x34, 0, 0, 0, 1, 7},                 // no function
      {0x12, 0x34, 0, 0, 0, 0},                    // nothing after the header
      {0x12, 0x34, 0, 0, 1, 0, 7},                 // longer than any frame
      {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'},
  };
  const int bystander = Connect();
  for (const auto& frame : frames) {
    const int master = Connect();
    EXPECT_TRUE(Answer(master, frame).empty());
    EXPECT_TRUE(Closed(master)) << frame.size();
    close(master);
  }
  EXPECT_EQ(Answer(bystander, ReadInput(0, 2)).size(), 13u);
  EXPECT_EQ(server_->Masters(), 1u);
  close(bystander);
}

// A master that begins a frame and never ends it, or goes silent, is let go
// when its time is up, and not before.
TEST_F(ModbusServerTest, HalfAFrameAndSilenceAreLetGo) {
  const int half = Connect();
  const int silent = Connect();
  EXPECT_TRUE(Answer(half, {0x12, 0x34, 0}).empty());
  now_us_ += ModbusServer::kFrameUs - 1;
  EXPECT_FALSE(Closed(half));
  now_us_ += 1;
  EXPECT_TRUE(Closed(half));
  EXPECT_EQ(server_->DueUs(), 1'000'000 + ModbusServer::kIdleUs);
  now_us_ = 1'000'000 + ModbusServer::kIdleUs - 1;
  EXPECT_FALSE(Closed(silent));
  now_us_ += 1;
  EXPECT_TRUE(Closed(silent));
  EXPECT_EQ(server_->DueUs(), std::nullopt);
  close(half);
  close(silent);
}

// Past the most masters, a new one is closed at once and said once; a place
// freed takes the next.
TEST_F(ModbusServerTest, MastersPastTheMostAreRefused) {
  std::vector<int> masters;
  for (int i = 0; i < 3; ++i) masters.push_back(Connect());
  const int fourth = Connect();
  const int fifth = Connect();
  EXPECT_TRUE(Closed(fourth));
  EXPECT_TRUE(Closed(fifth));
  EXPECT_EQ(said_.size(), 1u);
  for (const int master : masters) EXPECT_EQ(Answer(master, ReadInput(0, 2)).size(), 13u);
  close(masters[0]);
  Turns(3);
  const int next = Connect();
  EXPECT_EQ(Answer(next, ReadInput(0, 2)).size(), 13u);
  for (const int fd : {masters[1], masters[2], fourth, fifth, next}) close(fd);
}
