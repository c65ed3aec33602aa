// SPDX-License-Identifier: MIT
#include <iostream>
#include <memory>

#include "arguments.h"
#include "claim.h"
#include "command.h"
#include "declare.h"
#include "failure.h"
#include "record.h"

namespace kestrane::tool::cli {

Action DeclareRecord(Options& options) {
  struct Args {
    std::string dir, rotate_seconds, rotate_size, on, before, after;
    FileType type = FileType::kCsv;
    bool spectrum = false;
  };
  auto args = std::make_shared<Args>();
  const auto window = DeclareCaptureWindow(options);
  options.Text("--dir", args->dir, "The folder the files go to (it must exist)", {ValueKind::kFile, {}})
      ->required();
  std::vector<std::string> type_names;
  for (const auto& [name, type] : FileTypeChoices()) type_names.push_back(name);
  options.Choice("--file-type", args->type, FileTypeChoices(),
                 "The files' type (default csv): " + Options::Listed(type_names));
  CLI::Option* rotate_seconds = options.Text(
      "--rotate-seconds", args->rotate_seconds,
      "Start a new file after this many seconds (default " + Printed("%g", RecordOptions{}.rotate_s) + ")");
  CLI::Option* rotate_size =
      options.Text("--rotate-size", args->rotate_size, "Start a new file once one holds this much (as 100M)");
  CLI::Option* on =
      options.Text("--on", args->on, "Keep only the seconds around events: activity, activity:G or shock:G",
                   {ValueKind::kWords, {"activity", "shock:"}});
  CLI::Option* before =
      options
          .Text("--before", args->before,
                "Seconds kept before an event (default " + Printed("%g", RecordOptions{}.before_s) + ")")
          ->needs(on);
  CLI::Option* after = options
                           .Text("--after", args->after,
                                 "Seconds kept after an event's last trigger (default " +
                                     Printed("%g", RecordOptions{}.after_s) + ")")
                           ->needs(on);
  options
      .Flag("--srs", args->spectrum,
            std::string("Write each event's shock response spectrum beside its file (NAME") +
                kSpectrumExtension + ")")
      ->needs(on);
  return [args, window, rotate_seconds, rotate_size, on, before, after](const Globals& /*globals*/) {
    RecordOptions record;
    record.capture = window->Parsed();
    record.dir = args->dir;
    record.type = args->type;
    if (rotate_seconds->count() > 0)
      record.rotate_s = ParseDuration(args->rotate_seconds, "--rotate-seconds", false);
    if (rotate_size->count() > 0) record.rotate_bytes = ParseSize(args->rotate_size, "--rotate-size");
    if (on->count() > 0) {
      record.trigger = ParseTrigger(args->on);
      CheckReachable(*record.trigger, record.capture.range_g, args->on);
    }
    if (before->count() > 0) record.before_s = ParseDuration(args->before, "--before", true);
    if (after->count() > 0) record.after_s = ParseDuration(args->after, "--after", true);
    record.spectrum = args->spectrum;
    const SensorClaim claim("record", SensorClaim::Daemon::kShares);
    return RunRecord(std::cerr, record, StopOnInterrupt()) ? kExitOk : kExitDevice;
  };
}

}  // namespace kestrane::tool::cli
