// SPDX-License-Identifier: MIT
#include <atomic>

#include "command.h"
#include "system.h"

namespace kestrane::tool::cli {

CLI::Option* Options::Text(const std::string& name, std::string& target, const std::string& help,
                           ValueHint hint) {
  CLI::Option* option = app_.add_option(name, target, help);
  hints_[option] = std::move(hint);
  return option;
}

CLI::Option* Options::Texts(const std::string& name, std::vector<std::string>& target,
                            const std::string& help, ValueHint hint) {
  CLI::Option* option = app_.add_option(name, target, help);
  hints_[option] = std::move(hint);
  return option;
}

CLI::Option* Options::Flag(const std::string& name, bool& target, const std::string& help) {
  return app_.add_flag(name, target, help);
}

Options Options::Command(const std::string& name, const std::string& help) {
  return Options(*app_.add_subcommand(name, help), hints_);
}

std::string Options::Joined(const std::vector<std::string>& words, const char* separator) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : separator) + word;
  return joined;
}

std::string Options::Listed(const std::vector<std::string>& words) {
  std::string listed;
  for (size_t i = 0; i < words.size(); ++i) {
    listed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return listed;
}

const std::atomic<bool>& StopOnInterrupt() {
  static std::atomic<bool> stop{false};
  static const bool caught = (sys::CatchInterrupt(&stop), true);
  (void)caught;
  return stop;
}

}  // namespace kestrane::tool::cli
