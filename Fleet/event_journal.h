// SPDX-License-Identifier: MIT
// The events the broker has not acknowledged yet, kept on disk so that
// neither an outage of the broker nor a restart of the daemon loses them:
// one JSON object per line after a header line, appended and synced as
// events come, rewritten whole (a new file renamed into place) as the
// acknowledged ones leave. Bounded: past its size the oldest are dropped,
// and counted. Its owner locks all but the writing of a step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrane::fleet {

class EventJournal {
 public:
  static constexpr const char* kFileName = "mqtt-events.jsonl";

  struct Entry {
    uint64_t seq = 0;
    nlohmann::json event;
    bool on_disk = false;  // written (or the disk refused it): it may be sent
    bool late = false;     // it waited for the broker
  };

  // Opens (creating it and its folder, for this user only) the journal in
  // `folder` and takes back what a previous run left; nullptr with `why`.
  static std::unique_ptr<EventJournal> Open(const std::string& folder, size_t most_events, std::string* why);
  ~EventJournal();
  EventJournal(const EventJournal&) = delete;
  EventJournal& operator=(const EventJournal&) = delete;

  // Keeps `event` with the next sequence number, which it gets as "seq";
  // on disk once the step TakeDiskStep gives is written. An event is sent
  // only once on disk, so that no number a crash could hand out again has
  // reached the broker.
  const Entry& Append(nlohmann::json event, bool late);
  // The broker has it: it leaves the file at a later step.
  void Acknowledge(uint64_t seq);

  // What the file is owed, taken under the owner's lock and written
  // without it, so that nobody waits for the disk: the appended lines, or
  // the whole file anew once acknowledged events should leave it (at once
  // when none waits, else at most once a second, or when `force`d).
  struct DiskStep {
    bool replace = false;
    std::string text;
    uint64_t up_to = 0;  // the events it holds are those up to this seq
  };
  std::optional<DiskStep> TakeDiskStep(uint64_t now_us, bool force);
  // Writes a step, synced; by one thread at a time. False with `why` when
  // the disk refuses (the events are still kept in memory).
  bool Write(const DiskStep& step, std::string* why);
  // Under the lock again, after Write: the step's events may be sent.
  void Written(const DiskStep& step);

  const std::deque<Entry>& Pending() const { return pending_; }
  // Events dropped unsent, oldest first, since the journal began.
  uint64_t Dropped() const { return dropped_; }
  // What the previous run left that could not be read (a torn last line).
  size_t Unreadable() const { return unreadable_; }

 private:
  EventJournal(std::string path, size_t most) : path_(std::move(path)), most_(most) {}
  bool Load(std::string* why);
  std::string Header() const;
  bool Replace(const std::string& text, std::string* why);

  std::string path_;
  size_t most_;
  int fd_ = -1;
  std::string unsynced_;  // appended lines not yet written
  std::deque<Entry> pending_;
  uint64_t next_seq_ = 1;
  uint64_t dropped_ = 0;
  size_t unreadable_ = 0;
  bool dirty_ = false;  // the file holds events that have left
  uint64_t replaced_us_ = 0;
};

}  // namespace kestrane::fleet
