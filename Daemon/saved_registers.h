// SPDX-License-Identifier: MIT
// The registers the daemon's capture changed, kept on disk while it runs, so
// that a daemon killed outright (kill -9, a crash) leaves them to the next
// one at its place, which puts them back before it serves anyone.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::daemon {

using SavedRegisters = std::vector<std::pair<uint8_t, uint8_t>>;  // register, value to put back

class SavedRegistersFile {
 public:
  explicit SavedRegistersFile(std::string path) : path_(std::move(path)) {}
  // Written whole or not at all (a new file renamed into place); false when the disk refuses.
  bool Keep(const SavedRegisters& saved) const;
  // They are back: nothing is left to the next daemon.
  void Forget() const;
  // What a daemon that ended without putting them back left; the file is gone after.
  SavedRegisters TakeLeftBehind() const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kestrane::daemon
