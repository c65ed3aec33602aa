// SPDX-License-Identifier: MIT
// The real-hardware backends, with the kernel stood in for: the /proc/ioports
// check of the ioport backend, and the i2c-dev backend's register block.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "host_controller.h"
#include "i2c_target.h"
#include "i2cdev_backend.h"
#include "ioports_check.h"
#include "pci_smbus.h"
#include "piix4_smbus.h"

using namespace kestrane::driver;
using namespace kestrane::piix4;

// These tests feed the backends made-up system state and check what they conclude or do. The port
// check gets listing text directly. The i2c-dev tests open a backend on a fake kernel, then act as
// the library does: Out fills the controller's registers, a start written to the control port
// becomes an SMBus call on the fake, and In reads back status and data. The PCI cases write a
// small tree of device folders to a temporary directory. The last tests cover which adapters and
// device paths are accepted at open.
TEST(IoPortsCheck, WhoHoldsTheControllerPorts) {
  struct Case {
    const char* name;
    const char* text;
    // Also nullopt when the listing hides its addresses, so it does not prove the ports free.
    std::optional<std::string> holder;
  };
  const Case cases[] = {
      {"free: only the PCI device's resource",
       "0000-0cf7 : PCI Bus 0000:00\n"
       "  0000-001f : dma1\n"
       "d000-ffff : PCI Bus 0000:00\n"
       "  e000-e01f : 0000:00:1f.4\n",
       std::nullopt},
      {"held by the i801 driver",
       "d000-ffff : PCI Bus 0000:00\n"
       "  e000-e01f : 0000:00:1f.4\n"
       "    e000-e01f : i801_smbus\n",
       "i801_smbus"},
      {"held by piix4, overlapping the top of the block", "  dff8-e001 : piix4_smbus\n", "piix4_smbus"},
      {"held by ACPI, overlapping the bottom of the block", "  e007-e00f : ACPI PM2_CNT_BLK\n",
       "ACPI PM2_CNT_BLK"},
      {"a driver just past the block is no conflict",
       "  e008-e00f : piix4_smbus\n"
       "  dff0-dfff : nouveau\n",
       std::nullopt},
      {"addresses hidden from an unprivileged reader",
       "0000-0000 : PCI Bus 0000:00\n"
       "  0000-0000 : i801_smbus\n",
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  // Both ends are inclusive: a range starting at 0xE007 conflicts and one starting at 0xE008 does
  // not.
  for (const auto& c : cases) EXPECT_EQ(PortHolder(c.text, 0xE000, 0xE007), c.holder) << c.name;
}

namespace {

// Stands in for the i2c-dev node: a register file at 0x1D, calls recorded.
class FakeKernel : public KernelI2c {
 public:
  // addr7 is the slave selected when the call came, as the call itself carries no address.
  struct Call {
    uint8_t addr7, read_write, command;
    uint32_t size;
  };

  int Functions(unsigned long* functions) override {
    *functions = functions_;
    return 0;
  }
  int SetSlave(uint8_t addr7) override {
    // Errors are returned as errno values, with 0 for success. A refused address leaves the
    // earlier slave selected and is not counted.
    if (busy_addresses.count(addr7)) return EBUSY;
    slave_ = addr7;
    ++set_slave_calls;
    return 0;
  }
  int Smbus(uint8_t read_write, uint8_t command, uint32_t size, i2c_smbus_data* data) override {
    // Recorded before the failure check, so calls holds attempts, including those that fail.
    calls.push_back({slave_, read_write, command, size});
    if (slave_ != 0x1D || fail_next) {
      // The flag costs one call: the next one to the right address works again.
      fail_next = false;
      return ENXIO;
    }
    if (read_write == I2C_SMBUS_READ) {
      if (size == I2C_SMBUS_I2C_BLOCK_DATA) {
        // block[0] holds the length the caller asked for and the data starts at block[1], hence
        // the i - 1 in the register number.
        for (int i = 1; i <= data->block[0]; ++i)
          data->block[i] = regs[static_cast<uint8_t>(command + i - 1)];
      }
      if (size == I2C_SMBUS_BYTE_DATA) data->byte = regs[command];
      // The lower register is the low byte: 0x10 and then 0xFF give 0xFF10.
      if (size == I2C_SMBUS_WORD_DATA)
        data->word = static_cast<uint16_t>(regs[command] | regs[command + 1] << 8);
    } else {
      regs[command] = size == I2C_SMBUS_WORD_DATA ? static_cast<uint8_t>(data->word & 0xFF) : data->byte;
      if (size == I2C_SMBUS_WORD_DATA) regs[command + 1] = static_cast<uint8_t>(data->word >> 8);
    }
    return 0;
  }

  // The least that OpenI2cDevOn accepts; tests add to it or replace it before opening.
  unsigned long functions_ = I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA;
  // A register nobody set reads as 0, since looking it up in the map creates it.
  std::map<uint8_t, uint8_t> regs;
  // Addresses SetSlave refuses with EBUSY, as the kernel does when a driver of its own is bound
  // there.
  std::set<uint8_t> busy_addresses;
  std::vector<Call> calls;
  bool fail_next = false;
  int set_slave_calls = 0;

 private:
  uint8_t slave_ = 0;
};

class I2cDevBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<FakeKernel>();
    // Kept for looking inside the fake. The backend owns it from the move on, so the pointer is
    // good only while block_ lives.
    kernel_ = fake.get();
    OpenError error;
    block_ = OpenI2cDevOn(std::move(fake), "/dev/i2c-3", &error);
    ASSERT_NE(block_, nullptr) << error.reason;
  }

  // One transaction the way the library drives the ports.
  uint8_t Transact(uint8_t address, uint8_t command, uint8_t control, uint8_t data0 = 0) {
    // Old status bits are cleared first, so the result cannot be left over from the last
    // transaction. The control port is written last because that write starts the transaction, and
    // everything else must be in place by then.
    block_->Out(kHostStatusPort, kHostStatusAcknowledgeAll);
    block_->Out(kHostAddressPort, address);
    block_->Out(kHostCommandPort, command);
    block_->Out(kHostData0Port, data0);
    block_->Out(kHostControlPort, control);
    // One read is enough, with no waiting loop. The in-use bit is masked off so that callers can
    // compare the outcome exactly.
    return block_->In(kHostStatusPort) & ~kHostStatusInUse;
  }

  FakeKernel* kernel_ = nullptr;
  std::unique_ptr<PortBackend> block_;
};

}  // namespace

TEST_F(I2cDevBlockTest, ByteDataWriteAndReadBecomeKernelCalls) {
  EXPECT_EQ(Transact(WriteAddress(0x1D), 0x2D, kStartByteData, 0x08), kHostStatusComplete);
  EXPECT_EQ(kernel_->regs[0x2D], 0x08);
  EXPECT_EQ(Transact(ReadAddress(0x1D), 0x2D, kStartByteData), kHostStatusComplete);
  // The read was started with data 0 at 0, so 0x08 can only have come from the device.
  EXPECT_EQ(block_->In(kHostData0Port), 0x08);
  ASSERT_EQ(kernel_->calls.size(), 2u);
  EXPECT_EQ(kernel_->calls[0].read_write, I2C_SMBUS_WRITE);
  EXPECT_EQ(kernel_->calls[0].size, uint32_t{I2C_SMBUS_BYTE_DATA});
  EXPECT_EQ(kernel_->calls[1].read_write, I2C_SMBUS_READ);
  EXPECT_EQ(kernel_->set_slave_calls, 2);  // checked at open, then set once: not per transaction
}

TEST_F(I2cDevBlockTest, WordReadPutsTheFirstByteInData0) {
  // Two different bytes, so that a swap of low and high would show.
  kernel_->regs[0x36] = 0x10;
  kernel_->regs[0x37] = 0xFF;
  EXPECT_EQ(Transact(ReadAddress(0x1D), 0x36, kStartWordData), kHostStatusComplete);
  EXPECT_EQ(block_->In(kHostData0Port), 0x10);
  EXPECT_EQ(block_->In(kHostData1Port), 0xFF);
  EXPECT_EQ(kernel_->calls.back().size, uint32_t{I2C_SMBUS_WORD_DATA});
}

TEST_F(I2cDevBlockTest, FailedCallShowsTheDeviceErrorBit) {
  kernel_->fail_next = true;
  block_->Out(kHostData0Port, 0x5A);
  // Register 0x00 was never set and would read as 0, so 0x5A still in data 0 shows that the failed
  // read stored nothing.
  EXPECT_EQ(Transact(ReadAddress(0x1D), 0x00, kStartByteData, 0x5A), kHostStatusDeviceError);
  EXPECT_EQ(block_->In(kHostData0Port), 0x5A);  // nothing received
}

TEST_F(I2cDevBlockTest, OtherSlaveAddressesArePassedThrough) {
  // The fake answers only at 0x1D, so this fails, but the call must still reach the kernel with
  // the address asked for.
  EXPECT_EQ(Transact(ReadAddress(0x53), 0x00, kStartByteData), kHostStatusDeviceError);
  ASSERT_FALSE(kernel_->calls.empty());
  EXPECT_EQ(kernel_->calls.back().addr7, 0x53);

  kernel_->busy_addresses = {0x50};  // a kernel driver owns 0x50: refused, not forced
  block_->Out(kHostStatusPort, kHostStatusDeviceError);
  const size_t calls = kernel_->calls.size();
  EXPECT_EQ(Transact(ReadAddress(0x50), 0x00, kStartByteData), kHostStatusDeviceError);
  // The refusal comes when the slave is selected, so no SMBus call may follow; otherwise it would
  // go to the address selected before.
  EXPECT_EQ(kernel_->calls.size(), calls);
}

// On an adapter that offers it, the library's I2C block read becomes one kernel
// call of the length it wrote to HSTDAT0; the bytes then come one at a time.
TEST(I2cDevBlockRead, OneKernelCallOfTheAnnouncedLength) {
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered);
    auto fake = std::make_unique<FakeKernel>();
    FakeKernel* kernel = fake.get();
    // Set before the move, while the test still owns the fake; afterwards it is reached through
    // kernel.
    fake->functions_ |= offered ? I2C_FUNC_SMBUS_READ_I2C_BLOCK : 0;
    for (int i = 0; i < 6; ++i) fake->regs[static_cast<uint8_t>(0x32 + i)] = static_cast<uint8_t>(0xA0 + i);
    OpenError error;
    const auto block = OpenI2cDevOn(std::move(fake), "/dev/i2c-3", &error);
    ASSERT_NE(block, nullptr) << error.reason;
    uint32_t features = 0;
    std::string why;
    // The query succeeds whether or not block reads are offered; the answer is in features, with
    // the explanation in why.
    ASSERT_TRUE(block->HostFeatures(&features, &why));
    EXPECT_EQ(features, offered ? kFeatureI2cBlockRead : 0u);
    EXPECT_EQ(
        why, std::string("the adapter on /dev/i2c-3 ") + (offered ? "offers" : "lacks") + " I2C block reads");

    // This protocol takes the address with the write bit although it reads, and the first register
    // goes in data 1, not in the command port.
    block->Out(kHostAddressPort, WriteAddress(0x1D));
    block->Out(kHostData1Port, 0x32);
    block->Out(kHostData0Port, 6);
    block->Out(kHostControlPort, kStartI2cBlockRead);
    if (!offered) {
      // Without the feature the start fails as a device error and the kernel is never asked.
      EXPECT_EQ(block->In(kHostStatusPort) & ~kHostStatusInUse, kHostStatusDeviceError);
      EXPECT_TRUE(kernel->calls.empty());
      continue;
    }
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 6; ++i) {
      // For each byte: byte-done must be set, the byte is read, and writing the bit back
      // acknowledges it and brings on the next.
      ASSERT_TRUE(block->In(kHostStatusPort) & kHostStatusByteDone) << i;
      bytes.push_back(block->In(kBlockDataPort));
      // Set while the fifth of six bytes is in hand, before it is acknowledged, so the controller
      // knows that the next byte is the last.
      if (i == 4) block->Out(kHostControlPort, kProtocolI2cBlockRead | kHostControlLastByte);
      block->Out(kHostStatusPort, kHostStatusByteDone);
    }
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    EXPECT_TRUE(block->In(kHostStatusPort) & kHostStatusComplete);
    // Six bytes came through the port, but the kernel saw a single call.
    ASSERT_EQ(kernel->calls.size(), 1u);
    EXPECT_EQ(kernel->calls[0].size, static_cast<uint32_t>(I2C_SMBUS_I2C_BLOCK_DATA));
    EXPECT_EQ(kernel->calls[0].command, 0x32);
  }
}

// The ioport backend's answer, from the configuration space of the function
// whose I/O base is the controller's.
TEST(PciSmbusHost, TheFunctionAtTheBaseDecides) {
  struct Function {
    const char* slot;
    uint16_t vendor, device;
    uint32_t pci_class;
    size_t base_offset;  // where its SMBus base lives in config space
    // Bit 0 of a PCI I/O base register marks I/O space and is not part of the address, so 0xE001
    // means a base of 0xE000.
    uint32_t base;
    // Linux shows an unprivileged reader only the first 64 bytes, which a size of 64 imitates.
    size_t config_size;
  };
  struct Case {
    const char* name;
    std::vector<Function> functions;
    bool block_read;
    // A part of the expected explanation, not the whole text.
    const char* why;
  };
  const Case cases[] = {
      {"ICH9",
       {{"0000:00:1f.3", 0x8086, 0x2930, 0x0C0500, 0x20, 0xE001, 256}},
       true,
       "Intel ICH/PCH SMBus 8086:2930 at 0000:00:1f.3"},
      {"ICH4", {{"0000:00:1f.3", 0x8086, 0x24C3, 0x0C0500, 0x20, 0xE001, 256}}, false, "older than ICH5"},
      {"AMD", {{"0000:00:14.0", 0x1022, 0x780B, 0x0C0500, 0x20, 0xE001, 256}}, false, "not an Intel ICH"},
      {"PIIX4",
       {{"0000:00:07.3", 0x8086, 0x7113, 0x068000, 0x90, 0xE001, 256}},
       false,
       "PIIX4 at 0000:00:07.3"},
      {"ICH9 elsewhere, moved since boot",
       {{"0000:00:1f.3", 0x8086, 0x2930, 0x0C0500, 0x20, 0xF001, 256}},
       false,
       "no PCI SMBus function found with its I/O base at 0xE000"},
      {"PIIX4 config not readable past 64 bytes",
       {{"0000:00:07.3", 0x8086, 0x7113, 0x068000, 0x90, 0xE001, 64}},
       false,
       "no PCI SMBus function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A writable array, because mkdtemp replaces the X's in place. Each case gets its own
    // directory, so no device carries over to the next.
    char root[] = "/tmp/kestrane-pci-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    for (const auto& f : c.functions) {
      const std::filesystem::path dir = std::filesystem::path(root) / f.slot;
      std::filesystem::create_directories(dir);
      char text[16];
      // The form sysfs uses: 0x, padded hex digits and a newline.
      std::snprintf(text, sizeof text, "0x%04x\n", f.vendor);
      std::ofstream(dir / "vendor") << text;
      std::snprintf(text, sizeof text, "0x%04x\n", f.device);
      std::ofstream(dir / "device") << text;
      std::snprintf(text, sizeof text, "0x%06x\n", f.pci_class);
      std::ofstream(dir / "class") << text;
      std::vector<char> config(f.config_size, 0);
      // Least significant byte first, as PCI stores it. The size check matters for the 64-byte
      // case: its base belongs at 0x90, past the end, so none of it is written.
      for (size_t i = 0; i < 4 && f.base_offset + i < config.size(); ++i) {
        config[f.base_offset + i] = static_cast<char>((f.base >> (8 * i)) & 0xFF);
      }
      // The temporary stream closes at the end of the statement, so the file is complete before it
      // is looked up.
      std::ofstream(dir / "config", std::ios::binary)
          .write(config.data(), static_cast<std::streamsize>(config.size()));
    }
    const SmbusHostIdentity host = IdentifySmbusHost(root, kSmbusBase);
    EXPECT_EQ(host.i2c_block_read, c.block_read);
    EXPECT_NE(host.why.find(c.why), std::string::npos) << host.why;
    std::filesystem::remove_all(root);
  }
}

TEST(I2cDevOpen, AdapterChecks) {
  struct Case {
    const char* name;
    unsigned long functions;
    bool driver_on_0x1d;
    const char* reason;  // null: opens
  };
  const Case cases[] = {
      {"fit", I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA, false, nullptr},
      {"no word data", I2C_FUNC_SMBUS_BYTE_DATA, false, "lacks SMBus byte-data or word-data"},
      {"plain I2C only", I2C_FUNC_I2C, false, "lacks SMBus byte-data or word-data"},
      {"sensor taken by a kernel driver", I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA, true,
       "a kernel driver is bound to address 0x1D on /dev/i2c-3"},
  };
  for (const auto& c : cases) {
    auto fake = std::make_unique<FakeKernel>();
    fake->functions_ = c.functions;
    // Makes the address check at open fail with EBUSY.
    if (c.driver_on_0x1d) fake->busy_addresses = {0x1D};
    OpenError error;
    const auto backend = OpenI2cDevOn(std::move(fake), "/dev/i2c-3", &error);
    if (c.reason == nullptr) {
      EXPECT_NE(backend, nullptr) << c.name << ": " << error.reason;
    } else {
      EXPECT_EQ(backend, nullptr) << c.name;
      // Only part of the reason is compared, so the rest of the wording may change.
      EXPECT_NE(error.reason.find(c.reason), std::string::npos) << c.name << ": " << error.reason;
    }
  }
}

TEST(I2cDevOpen, OnlyAdapterNodesAreAccepted) {
  for (const char* good : {"/dev/i2c-0", "/dev/i2c-12"}) EXPECT_TRUE(ValidI2cDevPath(good)) << good;
  // The whole path must be /dev/i2c- and then digits alone; a good beginning is not enough, as the
  // path with /../ and the one with a trailing space show.
  for (const char* bad : {"", "/dev/i2c-", "/dev/i2c-1a", "/dev/i2c-1/../../etc/passwd", "/dev/i2c-1 ",
                          "dev/i2c-1", "/tmp/i2c-1", "/dev/spidev0.0", "/dev/i2c--1"}) {
    EXPECT_FALSE(ValidI2cDevPath(bad)) << bad;
  }
}
