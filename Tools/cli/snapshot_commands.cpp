// SPDX-License-Identifier: MIT
// save, restore and diff: a sensor's setup kept in a file, put back, compared.
#include <iostream>
#include <memory>

#include "claim.h"
#include "command.h"
#include "declare.h"
#include "failure.h"
#include "snapshot.h"

namespace kestrane::tool::cli {

namespace {

constexpr const char* kFileOrSensor = "A snapshot file, or - for the sensor";

}  // namespace

Action DeclareSave(Options& options) {
  auto file = std::make_shared<std::string>();
  options.Text("FILE", *file, "The file to write (- for standard output)", {ValueKind::kFile, {}})
      ->required();
  return [file](const Globals&) {
    RunSave(*file);
    return kExitOk;
  };
}

Action DeclareRestore(Options& options) {
  auto file = std::make_shared<std::string>();
  options.Text("FILE", *file, "The snapshot to write to the sensor", {ValueKind::kFile, {}})->required();
  return [file](const Globals&) {
    if (*file == kSensorItself) throw UsageError("restore takes a file; '-' is the sensor itself");
    // The whole file first: the claim is not held while it is read.
    const Snapshot snapshot = LoadSnapshotFile(*file);
    const SensorClaim claim("restore");
    RunRestore(snapshot);
    return kExitOk;
  };
}

Action DeclareDiff(Options& options) {
  struct Args {
    std::string a, b;
  };
  auto args = std::make_shared<Args>();
  options.Text("A", args->a, kFileOrSensor, {ValueKind::kFile, {}})->required();
  options.Text("B", args->b, kFileOrSensor, {ValueKind::kFile, {}})->required();
  return [args](const Globals& globals) {
    // As diff(1): 1 when they differ.
    return RunDiff(std::cout, globals.format, args->a, args->b) ? kExitDevice : kExitOk;
  };
}

}  // namespace kestrane::tool::cli
