// SPDX-License-Identifier: MIT
// daemon: what kestrane-gsensord serves, as it says it.
#include <iostream>

#include "command.h"
#include "declare.h"
#include "failure.h"
#include "output.h"
#include "system.h"

namespace kestrane::tool::cli {

namespace {

std::string DescribeCapture(const Record& capture) {
  if (!capture.value("running", false)) return "none";
  return Printed(
      "%g Hz (the part's clock: %.3f Hz), +-%d g%s, drained every %g ms; %llu samples, %llu lost, "
      "FIFO at most %u of 33",
      capture.value("rate_hz", 0.0), capture.value("measured_rate_hz", 0.0), capture.value("range_g", 0),
      capture.value("full_resolution", false) ? " full resolution" : "",
      capture.value("drain_interval_ms", 0.0),
      static_cast<unsigned long long>(capture.value("samples", uint64_t{0})),
      static_cast<unsigned long long>(capture.value("lost", uint64_t{0})), capture.value("highest_fill", 0U));
}

std::string DescribeClient(const Record& client) {
  std::string text = Printed("  %-34s", client.value("client", std::string("?")).c_str());
  if (client.value("capture", false)) {
    text += Printed(" capture (latency %d ms, %llu queued, %llu dropped)", client.value("latency_ms", 0),
                    static_cast<unsigned long long>(client.value("queued_samples", uint64_t{0})),
                    static_cast<unsigned long long>(client.value("dropped", uint64_t{0})));
  }
  if (client.value("events", false)) text += " events";
  if (!client.value("capture", false) && !client.value("events", false)) text += " registers only";
  if (client.value("holds_events", false)) text += " (holds the event settings)";
  return text;
}

}  // namespace

Action DeclareDaemon(Options&) {
  return [](const Globals& globals) {
    std::string path;
    Record status = Record::parse(sys::DaemonStatus(&path), nullptr, false);
    if (status.is_discarded() || !status.is_object()) status = Record::object();
    status["socket"] = path;
    const Record clients = status.value("clients", Record::array());
    if (globals.format == Format::kCsv) {
      PrintRecords(std::cout, globals.format, std::vector<Record>(clients.begin(), clients.end()));
      return kExitOk;
    }
    std::string text =
        "kestrane-gsensord at " + path +
        "\ncapture:  " + DescribeCapture(status.value("capture", Record::object())) +
        "\nclients:  " + std::to_string(clients.size() + status.value("clients_not_listed", 0ULL));
    for (const Record& client : clients) text += "\n" + DescribeClient(client);
    if (const auto more = status.value("clients_not_listed", 0ULL); more > 0)
      text += "\n  ... and " + std::to_string(more) + " more, not listed";
    PrintRecord(std::cout, globals.format, status, text);
    return kExitOk;
  };
}

}  // namespace kestrane::tool::cli
