// SPDX-License-Identifier: MIT
// The journal of events kept for MQTT opened over whatever a crash, a full
// disk or a hand could leave in its file: it is refused with the file left
// as it was, or taken with its events in order, its numbers never given
// twice, and a rewrite and reopening give back exactly what it took.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "event_journal.h"

namespace {

using kestrane::fleet::EventJournal;

constexpr size_t kMost = 8;

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/kestrane-fuzz-journal-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  return folder;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/" + EventJournal::kFileName;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
  std::string why;
  auto journal = EventJournal::Open(Folder(), kMost, &why);
  if (!journal) {
    Check(!why.empty() && Read(path) == input);
    return 0;
  }
  Check(journal->Pending().size() <= kMost);
  uint64_t last = 0;
  for (const auto& entry : journal->Pending()) {
    Check(entry.seq > last && entry.event["seq"] == entry.seq);
    last = entry.seq;
  }
  const auto kept = journal->Pending();
  const uint64_t dropped = journal->Dropped();
  const uint64_t next = journal->Append({{"kind", "tap"}}, false).seq;
  Check(next > last);
  journal->Acknowledge(next);
  // Written whole, as the daemon does when it stops.
  Check(journal->Write(*journal->TakeDiskStep(0, true), &why));
  journal.reset();
  journal = EventJournal::Open(Folder(), kMost, &why);
  Check(journal != nullptr);
  Check(journal->Pending().size() == kept.size() && journal->Dropped() == dropped);
  for (size_t i = 0; i < kept.size(); ++i) {
    Check(journal->Pending()[i].seq == kept[i].seq && journal->Pending()[i].event == kept[i].event);
  }
  Check(journal->Append({{"kind", "tap"}}, false).seq > next);
  return 0;
}
