// SPDX-License-Identifier: MIT
// Every line the daemon writes, in one form, whole: "kestrane-gsensord: ...".
#pragma once

#include <ostream>
#include <string>

namespace kestrane::daemon {

inline void Say(std::ostream& log, const std::string& line) {
  log << ("kestrane-gsensord: " + line + "\n") << std::flush;
}

}  // namespace kestrane::daemon
