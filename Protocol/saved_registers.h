// SPDX-License-Identifier: MIT
// The registers the daemon's capture changed, kept on disk while it runs, so
// that a daemon killed outright (kill -9, a crash) leaves them to the next
// owner of the sensor: the next daemon at its place, or a program going
// direct once none runs, puts them back before anything else. The file
// names the sensor it belongs to: another sensor's are not written to this one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::daemon {

using SavedRegisters = std::vector<std::pair<uint8_t, uint8_t>>;  // register, value to put back

class SavedRegistersFile {
 public:
  // Kept at `path` for `sensor`, as SelectedSensor names it.
  SavedRegistersFile(std::string path, std::string sensor)
      : path_(std::move(path)), sensor_(std::move(sensor)) {}
  // Written whole or not at all (a new file renamed into place); false when the disk refuses.
  bool Keep(const SavedRegisters& saved) const;
  // They are back: nothing is left to the next owner.
  void Forget() const;
  // What a daemon that ended without putting them back left for this
  // sensor. The file stays until Forget: the next owner forgets it once they
  // are back. Another sensor's file, or one not of ours, gives nothing.
  SavedRegisters LeftBehind() const;
  // Writes what was left behind with `write` (true when it was written),
  // forgets the file once something went back, and says what went back
  // ("0x38 <- 0x00, ..."); empty when nothing was left.
  std::string PutBack(bool (*write)(uint8_t reg, uint8_t value)) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string sensor_;
};

}  // namespace kestrane::daemon
