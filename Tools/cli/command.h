// SPDX-License-Identifier: MIT
// One command of the tool: its name, its options and what it does, declared
// together in one place. The parser, the help and the bash completion are all
// made from these declarations.
#pragma once

#include <CLI/CLI.hpp>
#include <atomic>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "output.h"

namespace kestrane::tool::cli {

// The options every command takes, parsed.
struct Globals {
  Format format = Format::kText;
  std::string backend;  // the port driver backend in effect ("sim" when none is chosen)
};

// What a parsed command does; returns the exit code. Throws UsageError for an
// argument it refuses and DeviceError for a failed device call.
using Action = std::function<int(const Globals&)>;

// What a value of an option can be, for the bash completion.
enum class ValueKind { kAny, kWords, kRegister, kFile, kBackend };
struct ValueHint {
  ValueKind kind = ValueKind::kAny;
  std::vector<std::string> words;  // kWords: every value it takes
};
using ValueHints = std::map<const CLI::Option*, ValueHint>;

// Names mapped to what they stand for: the only list of an option's values.
template <typename T>
using Choices = std::vector<std::pair<std::string, T>>;

// Declares the options of one command (or of the program) on its parser.
class Options {
 public:
  Options(CLI::App& app, ValueHints& hints) : app_(app), hints_(hints) {}

  CLI::App& App() { return app_; }
  // An option kept as typed, for the command's own parsing and messages.
  CLI::Option* Text(const std::string& name, std::string& target, const std::string& help,
                    ValueHint hint = {});
  // One or more, as typed.
  CLI::Option* Texts(const std::string& name, std::vector<std::string>& target, const std::string& help,
                     ValueHint hint = {});
  CLI::Option* Flag(const std::string& name, bool& target, const std::string& help);
  // An option whose value is one of `choices`, stored as what it stands for.
  template <typename T>
  CLI::Option* Choice(const std::string& name, T& target, const Choices<T>& choices,
                      const std::string& help) {
    std::vector<std::string> words;
    for (const auto& choice : choices) words.push_back(choice.first);
    const std::map<std::string, T> values(choices.begin(), choices.end());
    const std::string listed = Listed(words);
    CLI::Option* option =
        app_.add_option_function<std::string>(
                name, [&target, values](const std::string& word) { target = values.at(word); }, help)
            ->check(CLI::Validator(
                [values, listed](std::string& word) {
                  return values.count(word) ? std::string() : Quoted(word) + ": use " + listed;
                },
                ""))
            ->type_name(Joined(words, "|"));
    hints_[option] = {ValueKind::kWords, std::move(words)};
    return option;
  }
  // A command of this one's, with its own options.
  Options Command(const std::string& name, const std::string& help);

  static std::string Joined(const std::vector<std::string>& words, const char* separator);
  // "a, b or c".
  static std::string Listed(const std::vector<std::string>& words);

 private:
  CLI::App& app_;
  ValueHints& hints_;
};

// A command: declares its options on `options` and returns its action, which
// reads the values the parser stores.
struct Command {
  const char* name;
  const char* help;
  Action (*declare)(Options& options);
};

// Every command, in the order the help lists them.
std::span<const Command> Commands();

// From here on, Ctrl-C, a termination request or a closed terminal turns the
// returned flag true instead of ending the process, so that a job can put
// back what it borrowed.
const std::atomic<bool>& StopOnInterrupt();

}  // namespace kestrane::tool::cli
