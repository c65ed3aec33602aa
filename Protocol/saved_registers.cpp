// SPDX-License-Identifier: MIT
#include "saved_registers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "adxl345.h"

namespace kestrane::daemon {

namespace {

// Keeps register values on disk as text, one line naming the sensor and then a decimal pair per
// line, and replays them through a caller's write function. Keep fills a sibling file and renames
// it over the real one, so a reader meets the old contents or the new. PutBack replays the pairs
// LeftBehind parses, in the order saved.
constexpr const char* kSensorKey = "sensor";

}  // namespace

bool SavedRegistersFile::Keep(const SavedRegisters& saved) const {
  const std::string fresh = path_ + ".new";
  unlink(fresh.c_str());  // whatever was left there, a link included, is not written through
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text = std::string(kSensorKey) + " " + sensor_ + "\n";
  for (const auto& [reg, value] : saved) {
    char line[16];
    std::snprintf(line, sizeof line, "%u %u\n", reg, value);
    text += line;
  }
  // A short write counts as failure, and fsync precedes the rename so that the final name is not
  // given to contents still unwritten.
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  close(fd);
  if (!written || std::rename(fresh.c_str(), path_.c_str()) != 0) {
    unlink(fresh.c_str());
    return false;
  }
  return true;
}

void SavedRegistersFile::Forget() const { unlink(path_.c_str()); }

std::string SavedRegistersFile::PutBack(bool (*write)(uint8_t reg, uint8_t value)) const {
  std::string told;
  for (const auto& [reg, value] : LeftBehind()) {
    const bool back = write(reg, value);
    char text[48];
    std::snprintf(text, sizeof text, "%s0x%02X <- 0x%02X%s", told.empty() ? "" : ", ", reg, value,
                  back ? "" : " (failed)");
    told += text;
  }
  if (!told.empty()) Forget();
  return told;
}

SavedRegisters SavedRegistersFile::LeftBehind() const {
  std::ifstream in(path_);
  std::string sensor;
  // A missing or empty file ends here too, as getline fails.
  if (!std::getline(in, sensor) || sensor != std::string(kSensorKey) + " " + sensor_) return {};
  SavedRegisters saved;
  unsigned reg = 0, value = 0;
  // Only registers of the part's map, with byte values: anything else is no file of ours.
  while (in >> reg >> value) {
    // Checked before the casts: 256 discards the whole file here, where uint8_t would make it 0.
    if (reg > adxl345::kRegLast || value > 0xFF) return {};
    saved.emplace_back(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
  }
  return saved;
}

}  // namespace kestrane::daemon
