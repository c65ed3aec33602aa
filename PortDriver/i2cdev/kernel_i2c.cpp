// SPDX-License-Identifier: MIT
#include "kernel_i2c.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace kestrane::driver {

namespace {

// Wraps one open adapter node: the opener hands a descriptor to the object, which owns it and
// closes it when destroyed. Each operation is one ioctl on that descriptor, and its outcome comes
// back as 0 or an errno value.
class DeviceNode : public KernelI2c {
 public:
  explicit DeviceNode(int fd) : fd_(fd) {}
  ~DeviceNode() override { close(fd_); }

  int Functions(unsigned long* functions) override { return Call(ioctl(fd_, I2C_FUNCS, functions)); }

  // A driver bound to the address makes this EBUSY; it is never overridden
  // with I2C_SLAVE_FORCE.
  int SetSlave(uint8_t addr7) override {
    return Call(ioctl(fd_, I2C_SLAVE, static_cast<unsigned long>(addr7)));
  }

  int Smbus(uint8_t read_write, uint8_t command, uint32_t size, i2c_smbus_data* data) override {
    // The request carries the caller's pointer, so a read fills the caller's data directly.
    i2c_smbus_ioctl_data request{read_write, command, size, data};
    return Call(ioctl(fd_, I2C_SMBUS, &request));
  }

 private:
  // The ioctl runs as this function's argument, so errno is read before another call can change
  // it.
  static int Call(int result) { return result < 0 ? errno : 0; }
  int fd_;
};

}  // namespace

std::unique_ptr<KernelI2c> OpenKernelI2c(const std::string& path, int* error) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  return std::make_unique<DeviceNode>(fd);
}

}  // namespace kestrane::driver
