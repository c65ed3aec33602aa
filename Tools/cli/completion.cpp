// SPDX-License-Identifier: MIT
// The bash completion script, written from the declarations the parser uses,
// so that it offers exactly the commands, options and values the tool takes.
#include <set>

#include "backend.h"
#include "catalogue.h"
#include "command_line.h"

namespace kestrane::tool::cli {

namespace {

std::string Words(const std::vector<std::string>& words) { return Options::Joined(words, " "); }

std::vector<std::string> RegisterNames() {
  std::vector<std::string> names;
  for (const auto& row : catalogue::Rows()) {
    if (!row.type.empty()) names.emplace_back(row.name);
  }
  return names;
}

// What bash offers for a value of this kind.
std::string ValueReply(const ValueHint& hint) {
  const std::string reply = "COMPREPLY=($(compgen ";
  switch (hint.kind) {
    case ValueKind::kWords:
      // In the order declared (rates rising, not sorted as strings).
      return "compopt -o nosort 2>/dev/null; " + reply + "-W \"" + Words(hint.words) + "\" -- \"$cur\"))";
    case ValueKind::kFile:
      return reply + "-f -- \"$cur\"))";
    case ValueKind::kBackend: {
      // A backend with an argument is offered with each path its example
      // names a pattern of: i2c-dev:/dev/i2c-N gives i2c-dev:/dev/i2c-0, ...
      std::string words;
      for (const std::string& usage : driver::BackendUsages()) {
        const size_t colon = usage.find(':');
        if (colon == std::string::npos) {
          words += usage + " ";
        } else {
          const std::string pattern = usage.substr(colon + 1, usage.size() - colon - 2) + "*";
          words += "$(compgen -P " + usage.substr(0, colon + 1) + " -G '" + pattern + "') ";
        }
      }
      return reply + "-W \"" + words.substr(0, words.size() - 1) + "\" -- \"$cur\"))";
    }
    case ValueKind::kRegister:
      return reply + "-W \"" + Words(RegisterNames()) + "\" -- \"$cur\"))";
    case ValueKind::kAny:
      break;
  }
  return ":";
}

std::vector<const CLI::Option*> Named(const CLI::App& app) {
  std::vector<const CLI::Option*> named;
  for (const CLI::Option* option : app.get_options()) {
    if (!option->get_lnames().empty()) named.push_back(option);
  }
  return named;
}

bool TakesValue(const CLI::Option* option) { return option->get_items_expected_min() > 0; }

}  // namespace

void CommandLine::WriteBashCompletion(std::ostream& out) const {
  const std::string program = app_.get_name();
  out << "# bash completion for " << program << ", written from its own command declarations.\n\n"
      << "_kestrane_gsensor() {\n"
      << "  local cur prev words cword\n"
      << "  _init_completion || return\n\n";

  // Every option that takes a value, so that its value is not taken for a command.
  std::set<std::string> with_values;
  const std::vector<const CLI::App*> commands = app_.get_subcommands(nullptr);
  auto note_values = [&](const CLI::App& app) {
    for (const CLI::Option* option : Named(app)) {
      if (TakesValue(option)) with_values.insert("--" + option->get_lnames().front());
    }
  };
  note_values(app_);
  for (const CLI::App* command : commands) note_values(*command);
  std::string value_options;
  for (const std::string& name : with_values) value_options += (value_options.empty() ? "" : " | ") + name;

  out << "  # The command, and how many plain words follow it before the cursor.\n"
      << "  local i command=\"\" positional=0\n"
      << "  for ((i = 1; i < cword; i++)); do\n"
      << "    case ${words[i]} in\n"
      << "      " << value_options << ") ((i++)) ;;\n"
      << "      -*) ;;\n"
      << "      *) if [[ -z $command ]]; then command=${words[i]}; else ((positional++)); fi ;;\n"
      << "    esac\n"
      << "  done\n\n";

  // The value of an option: the program's own options after any command.
  out << "  case $command:$prev in\n";
  auto value_cases = [&](const CLI::App& app, const std::string& command) {
    for (const CLI::Option* option : Named(app)) {
      if (!TakesValue(option)) continue;
      const auto hint = hints_.find(option);
      out << "    " << command << ":--" << option->get_lnames().front() << ") "
          << ValueReply(hint == hints_.end() ? ValueHint{} : hint->second) << "; return ;;\n";
    }
  };
  value_cases(app_, "*");
  for (const CLI::App* command : commands) value_cases(*command, command->get_name());
  out << "  esac\n\n";

  // Otherwise the commands, options and plain arguments of where the cursor is.
  auto option_words = [](const CLI::App& app) {
    std::vector<std::string> words;
    for (const CLI::Option* option : Named(app)) words.push_back("--" + option->get_lnames().front());
    return words;
  };
  std::vector<std::string> top;
  top.reserve(commands.size());
  for (const CLI::App* command : commands) top.push_back(command->get_name());
  for (const std::string& word : option_words(app_)) top.push_back(word);
  out << "  local options=\"\"\n"
      << "  case $command in\n"
      << "    \"\") options=\"" << Words(top) << "\" ;;\n";
  for (const CLI::App* command : commands) {
    out << "    " << command->get_name() << ") options=\"" << Words(option_words(*command)) << "\"";
    std::vector<std::string> subcommands;
    for (const CLI::App* sub : command->get_subcommands(nullptr)) subcommands.push_back(sub->get_name());
    if (!subcommands.empty()) out << "; ((positional == 0)) && options+=\" " << Words(subcommands) << "\"";
    int position = 0;
    for (const CLI::Option* option : command->get_options()) {
      if (!option->get_positional()) continue;
      const auto hint = hints_.find(option);
      if (hint != hints_.end() && hint->second.kind == ValueKind::kRegister) {
        out << "; ((positional == " << position << ")) && options+=\" " << Words(RegisterNames()) << "\"";
      } else if (hint != hints_.end() && hint->second.kind == ValueKind::kFile) {
        out << "; ((positional == " << position << ")) && [[ $cur != -* ]] && { " << ValueReply(hint->second)
            << "; return; }";
      }
      ++position;
    }
    out << " ;;\n";
  }
  out << "  esac\n"
      << "  COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      << "} &&\n"
      << "  complete -F _kestrane_gsensor " << program << "\n";
}

}  // namespace kestrane::tool::cli
