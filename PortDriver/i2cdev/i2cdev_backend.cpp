// SPDX-License-Identifier: MIT
#include "i2cdev_backend.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "adxl345.h"
#include "backend_table.h"
#include "host_block.h"
#include "i2c_target.h"

namespace kestrane::driver {

namespace {

// Opens a Linux adapter node as a port backend in stages, each of which can stop with a null
// result and a sentence in error->reason. The path's form is checked first, then the node is
// opened, then the adapter's function mask and the sensor's address are tried through the kernel
// interface. What passes is stacked: the kernel object moves into a target, a register model works
// on the target, and the returned backend is built from both.
constexpr std::string_view kNodePrefix = "/dev/i2c-";
constexpr unsigned long kNeededFunctions =
    I2C_FUNC_SMBUS_READ_BYTE_DATA | I2C_FUNC_SMBUS_WRITE_BYTE_DATA | I2C_FUNC_SMBUS_READ_WORD_DATA;

std::string OpenFailure(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
      return path +
             " does not exist: load the i2c-dev module (modprobe i2c-dev) and check the bus number "
             "(i2cdetect -l)";
    case EACCES:
    case EPERM:
      return "no permission on " + path + ": add yourself to the i2c group or install a udev rule";
    default:
      return "cannot open " + path + ": " + std::strerror(error);
  }
}

}  // namespace

bool ValidI2cDevPath(const std::string& path) {
  if (!path.starts_with(kNodePrefix) || path.size() == kNodePrefix.size()) return false;
  for (size_t i = kNodePrefix.size(); i < path.size(); ++i) {
    // The cast keeps a byte above 0x7F from reaching isdigit as a negative int, which is
    // undefined. "/dev/i2c-12" passes; "/dev/i2c-1a" stops at the a.
    if (!std::isdigit(static_cast<unsigned char>(path[i]))) return false;
  }
  return true;
}

std::unique_ptr<PortBackend> OpenI2cDevOn(std::unique_ptr<KernelI2c> kernel, const std::string& path,
                                          OpenError* error) {
  unsigned long functions = 0;
  if (const int e = kernel->Functions(&functions); e != 0) {
    error->reason = "cannot query the adapter on " + path + ": " + std::strerror(e);
    return nullptr;
  }
  // All the needed bits must be present, so the masked value is compared with the mask itself; a
  // nonzero test would accept an adapter with byte reads but no word reads.
  if ((functions & kNeededFunctions) != kNeededFunctions) {
    error->reason = "the adapter on " + path + " lacks SMBus byte-data or word-data transfers";
    return nullptr;
  }
  // Trying the address now turns a bound kernel driver into an open error instead of a failed
  // first transfer. The target sets the address again on its first transfer, since its own record
  // starts empty.
  if (const int e = kernel->SetSlave(adxl345::kDeviceAddress); e != 0) {
    error->reason = e == EBUSY ? "a kernel driver is bound to address 0x1D on " + path +
                                     " (for example adxl345_i2c): unbind it to use the sensor from here"
                               : "cannot address 0x1D on " + path + ": " + std::strerror(e);
    return nullptr;
  }
  auto target = std::make_shared<I2cDevTarget>(std::move(kernel));
  // The kernel call returns when the transfer is over: no bus time to model.
  const bool block_read = (functions & I2C_FUNC_SMBUS_READ_I2C_BLOCK) != 0;
  auto host = std::make_unique<HostController>(*target, SystemClock(),
                                               HostOptions{.bit_time_ns = 0, .i2c_block_read = block_read});
  const std::string what =
      "the adapter on " + path + (block_read ? " offers" : " lacks") + " I2C block reads";
  // The target goes along with the host because the host was built on *target, not on an owning
  // pointer.
  return std::make_unique<HostBlockBackend>(target, std::move(host), what);
}

std::unique_ptr<PortBackend> OpenI2cDevBackend(const std::string& path, OpenError* error) {
  if (!ValidI2cDevPath(path)) {
    error->reason = "'" + path + "' is not an adapter node; use /dev/i2c-N (N a number)";
    return nullptr;
  }
  int open_error = 0;
  auto kernel = OpenKernelI2c(path, &open_error);
  if (!kernel) {
    error->reason = OpenFailure(path, open_error);
    return nullptr;
  }
  return OpenI2cDevOn(std::move(kernel), path, error);
}

}  // namespace kestrane::driver
