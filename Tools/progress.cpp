// SPDX-License-Identifier: MIT
#include "progress.h"

#include "output.h"
#include "system.h"

namespace kestrane::tool {

namespace {

constexpr double kEverySeconds = 1;
constexpr const char* kClearToEnd = "\033[K";

}  // namespace

Progress::Progress(std::ostream& err, bool shown)
    : err_(err), shown_(shown), start_s_(sys::NowSeconds()), next_s_(start_s_ + kEverySeconds) {}

Progress::~Progress() {
  if (drawn_) err_ << '\r' << kClearToEnd << std::flush;
}

void Progress::Look() {
  const double now = sys::NowSeconds();
  if (now < next_s_) return;
  next_s_ = now + kEverySeconds;
  std::string line = Printed("%llu samples, %llu lost", static_cast<unsigned long long>(samples_),
                             static_cast<unsigned long long>(lost_));
  if (files_ >= 0) line += Printed(", %lld files", static_cast<long long>(files_));
  line += Printed(", %.0f s", now - start_s_);
  err_ << '\r' << line << kClearToEnd << std::flush;
  drawn_ = true;
}

}  // namespace kestrane::tool
