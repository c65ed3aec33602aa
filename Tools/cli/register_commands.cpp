// SPDX-License-Identifier: MIT
// info, get, set and dump: the registers one at a time or all together.
#include <iostream>
#include <memory>

#include "arguments.h"
#include "command.h"
#include "commands.h"
#include "declare.h"
#include "failure.h"

namespace kestrane::tool::cli {

namespace {

constexpr const char* kRegisterHelp = "Register: decimal, 0x hex or name";

}  // namespace

Action DeclareInfo(Options&) {
  return [](const Globals& globals) {
    RunInfo(std::cout, globals.format, globals.backend);
    return kExitOk;
  };
}

Action DeclareGet(Options& options) {
  auto reg = std::make_shared<std::string>();
  options.Text("REG", *reg, kRegisterHelp, {ValueKind::kRegister, {}})->required();
  return [reg](const Globals& globals) {
    RunGet(std::cout, globals.format, ParseRegister(*reg));
    return kExitOk;
  };
}

Action DeclareSet(Options& options) {
  struct Args {
    std::string reg, value, mask;
    bool verify = false;
  };
  auto args = std::make_shared<Args>();
  options.Text("REG", args->reg, kRegisterHelp, {ValueKind::kRegister, {}})->required();
  options.Text("VALUE", args->value, "Value: 0x hex or decimal, 0 to 255")->required();
  CLI::Option* mask = options.Text("--mask", args->mask, "Change only these bits (read, modify, write)");
  options.Flag("--verify", args->verify, "Read back and fail when it differs");
  return [args, mask](const Globals&) {
    SetOptions set;
    const uint8_t reg = ParseRegister(args->reg);
    const uint8_t value = ParseByte(args->value, "value");
    if (mask->count() > 0) set.mask = ParseByte(args->mask, "mask");
    set.verify = args->verify;
    RunSet(reg, value, set);
    return kExitOk;
  };
}

Action DeclareDump(Options& options) {
  auto all = std::make_shared<bool>(false);
  options.Flag("--all", *all, "Read INT_SOURCE and the data registers too, which changes the sensor");
  return [all](const Globals& globals) {
    return RunDump(std::cout, std::cerr, globals.format, *all) ? kExitOk : kExitDevice;
  };
}

}  // namespace kestrane::tool::cli
