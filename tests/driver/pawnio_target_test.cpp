// SPDX-License-Identifier: MIT
// The PawnIO backend's transactions, against a stand-in for PawnIO's SMBus
// module behind the host register model, on a hand-moved clock.
#include "pawnio_target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "host_controller.h"
#include "piix4_smbus.h"

namespace {

using namespace kestrane::driver;
using namespace kestrane::piix4;
namespace pawnio = kestrane::driver::pawnio;

// The module: registers of one device at 0x1D, answered byte by byte, and
// results scripted ahead of each call (kOk once the script is used up).
class FakeModule : public pawnio::Session {
 public:
  struct Call {
    std::string function;
    std::vector<uint64_t> in;
  };

  uint32_t Execute(const char* function, const uint64_t* in, size_t in_words, uint64_t* out, size_t out_words,
                   size_t* returned) override {
    calls.push_back({function, std::vector<uint64_t>(in, in + in_words)});
    *returned = 0;
    if (!results.empty()) {
      const uint32_t result = results.front();
      results.pop_front();
      if (result != pawnio::kOk) return result;
    }
    if (std::string(function) != pawnio::kSmbusXfer || in_words != pawnio::kXferInWords ||
        out_words != pawnio::kXferOutWords) {
      return pawnio::kInvalidParameter;
    }
    if (in[0] != 0x1D) return pawnio::kNoSuchDevice;
    uint8_t data[40] = {};
    std::memcpy(data, &in[pawnio::kXferDataWord], sizeof data);
    const auto command = static_cast<uint8_t>(in[2]);
    const bool read = in[1] == pawnio::kRead;
    switch (in[3]) {
      case pawnio::kSizeByteData:
        if (read)
          data[0] = regs[command];
        else
          regs[command] = data[0];
        break;
      case pawnio::kSizeWordData:
        if (read) {
          data[0] = regs[command];
          data[1] = regs[static_cast<uint8_t>(command + 1)];
        } else {
          regs[command] = data[0];
          regs[static_cast<uint8_t>(command + 1)] = data[1];
        }
        break;
      case pawnio::kSizeI2cBlockData:
        if (!has_block_read) return pawnio::kNotSupported;
        for (int i = 0; i < data[0]; ++i) data[1 + i] = regs[static_cast<uint8_t>(command + i)];
        break;
      default:
        return pawnio::kNotSupported;
    }
    std::memcpy(out, data, out_words * sizeof(uint64_t));
    *returned = out_words;
    return pawnio::kOk;
  }

  std::map<uint8_t, uint8_t> regs;
  std::deque<uint32_t> results;
  std::vector<Call> calls;
  bool has_block_read = true;
};

class PawnIoTargetTest : public ::testing::Test {
 protected:
  PawnIoTargetTest() {
    auto module = std::make_unique<FakeModule>();
    module_ = module.get();
    target_ = std::make_unique<PawnIoTarget>(std::move(module), clock_, [this] { clock_.AdvanceUs(250); });
    host_ = std::make_unique<HostController>(*target_, clock_, HostOptions{.bit_time_ns = 0});
  }

  // One transaction as the library drives the ports; the status it ends with.
  uint8_t Transact(uint8_t address, uint8_t command, uint8_t control, uint8_t data0 = 0, uint8_t data1 = 0) {
    host_->Write(kHostStatusOffset, kHostStatusAcknowledgeAll);
    host_->Write(kHostAddressOffset, address);
    host_->Write(kHostCommandOffset, command);
    host_->Write(kHostData0Offset, data0);
    host_->Write(kHostData1Offset, data1);
    host_->Write(kHostControlOffset, control);
    return host_->Read(kHostStatusOffset) & ~kHostStatusInUse;
  }

  FakeClock clock_;
  FakeModule* module_ = nullptr;
  std::unique_ptr<PawnIoTarget> target_;
  std::unique_ptr<HostController> host_;
};

}  // namespace

TEST_F(PawnIoTargetTest, EachTransactionIsOneModuleCall) {
  EXPECT_EQ(Transact(WriteAddress(0x1D), 0x2D, kStartByteData, 0x08), kHostStatusComplete);
  EXPECT_EQ(module_->regs[0x2D], 0x08);
  EXPECT_EQ(Transact(ReadAddress(0x1D), 0x2D, kStartByteData), kHostStatusComplete);
  EXPECT_EQ(host_->Read(kHostData0Offset), 0x08);
  // A word goes low byte first, in HSTDAT0, as the bus sends it.
  EXPECT_EQ(Transact(WriteAddress(0x1D), 0x1E, kStartWordData, 0x34, 0x12), kHostStatusComplete);
  EXPECT_EQ(module_->regs[0x1E], 0x34);
  EXPECT_EQ(module_->regs[0x1F], 0x12);
  EXPECT_EQ(Transact(ReadAddress(0x1D), 0x1E, kStartWordData), kHostStatusComplete);
  EXPECT_EQ(host_->Read(kHostData0Offset), 0x34);
  EXPECT_EQ(host_->Read(kHostData1Offset), 0x12);

  ASSERT_EQ(module_->calls.size(), 4u);
  const std::vector<std::vector<uint64_t>> heads = {
      {0x1D, pawnio::kWrite, 0x2D, pawnio::kSizeByteData},
      {0x1D, pawnio::kRead, 0x2D, pawnio::kSizeByteData},
      {0x1D, pawnio::kWrite, 0x1E, pawnio::kSizeWordData},
      {0x1D, pawnio::kRead, 0x1E, pawnio::kSizeWordData},
  };
  for (size_t i = 0; i < heads.size(); ++i) {
    EXPECT_EQ(module_->calls[i].function, pawnio::kSmbusXfer);
    EXPECT_EQ(std::vector<uint64_t>(module_->calls[i].in.begin(), module_->calls[i].in.begin() + 4), heads[i])
        << i;
  }
}

// The library ends what the module reports as its own results say: a device
// that does not answer is the device error at once; a transaction that did
// not end, or never got a controller that stayed busy, runs until the
// library's limit KILLs it. A controller busy only for a moment is tried again.
TEST_F(PawnIoTargetTest, TheModulesResultsAsTheControllerShowsThem) {
  struct Case {
    const char* what;
    std::vector<uint32_t> results;
    uint8_t status;  // as the transaction ends (or shows while it runs)
    size_t calls;    // module calls it took
  };
  const uint32_t kIoDeviceError = pawnio::FromNt(0xC000'0185);
  const Case cases[] = {
      {"no device", {pawnio::kNoSuchDevice}, kHostStatusDeviceError, 1},
      {"another failure", {kIoDeviceError}, kHostStatusDeviceError, 1},
      {"timed out", {pawnio::kIoTimeout}, kHostStatusBusy, 1},
      {"busy twice, then free", {pawnio::kDeviceBusy, pawnio::kDeviceBusy}, kHostStatusComplete, 3},
      {"busy for good", std::vector<uint32_t>(2000, pawnio::kDeviceBusy), kHostStatusBusy, 801},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_->calls.clear();
    module_->results.assign(c.results.begin(), c.results.end());
    EXPECT_EQ(Transact(ReadAddress(0x1D), 0x00, kStartByteData), c.status);
    EXPECT_EQ(module_->calls.size(), c.calls);
    if (c.status == kHostStatusBusy) {
      clock_.AdvanceUs(10'000'000);
      EXPECT_EQ(host_->Read(kHostStatusOffset) & kHostStatusBusy, kHostStatusBusy);  // no end of its own
      host_->Write(kHostControlOffset, kHostControlKill);
      EXPECT_EQ(host_->Read(kHostStatusOffset) & ~kHostStatusInUse, kHostStatusFailed);
      host_->Write(kHostControlOffset, 0);
    }
    module_->results.clear();
    host_->Write(kHostStatusOffset, kHostStatusAcknowledgeAll);
    EXPECT_EQ(Transact(ReadAddress(0x1D), 0x00, kStartByteData), kHostStatusComplete) << "the next one works";
  }
}

// The I2C block read is one module call of the length the library wrote to
// HSTDAT0; whether the module has it is learnt by one try.
TEST_F(PawnIoTargetTest, TheBlockReadAndItsProbe) {
  for (int i = 0; i < 6; ++i) module_->regs[static_cast<uint8_t>(0x32 + i)] = static_cast<uint8_t>(0xA0 + i);
  host_->Write(kHostStatusOffset, kHostStatusAcknowledgeAll);
  host_->Write(kHostAddressOffset, WriteAddress(0x1D));
  host_->Write(kHostData1Offset, 0x32);
  host_->Write(kHostData0Offset, 6);
  host_->Write(kHostControlOffset, kStartI2cBlockRead);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(host_->Read(kHostStatusOffset) & kHostStatusByteDone) << i;
    bytes.push_back(host_->Read(kBlockDataOffset));
    if (i == 4) host_->Write(kHostControlOffset, kProtocolI2cBlockRead | kHostControlLastByte);
    host_->Write(kHostStatusOffset, kHostStatusByteDone);
  }
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
  ASSERT_EQ(module_->calls.size(), 1u);
  EXPECT_EQ(module_->calls[0].in[3], pawnio::kSizeI2cBlockData);
  EXPECT_EQ(module_->calls[0].in[pawnio::kXferDataWord] & 0xFF, 6u);  // the length goes first

  EXPECT_EQ(target_->ProbeBlockRead(0x1D, 0x00), std::optional<bool>(true));
  module_->has_block_read = false;  // a module from before it had the block read
  EXPECT_EQ(target_->ProbeBlockRead(0x1D, 0x00), std::optional<bool>(false));
  EXPECT_EQ(target_->ProbeBlockRead(0x53, 0x00), std::nullopt);  // nobody answered: cannot tell
}
