// SPDX-License-Identifier: MIT
#include "event_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace kestrane::fleet {

namespace {

constexpr const char* kMagicKey = "kestrane_gsensor_mqtt_journal";
constexpr int kFormat = 1;
// Sequence numbers stay below 2^53, which every JSON reader holds exactly.
constexpr uint64_t kMostSeq = uint64_t{1} << 53;
// While events wait, the file sheds the acknowledged ones at most this often.
constexpr uint64_t kReplaceIntervalUs = 1'000'000;

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

std::string Line(const nlohmann::json& value) { return value.dump() + "\n"; }

// The folder the journal lives in, the daemon's alone (0700), so no one else
// can plant a file or a link in it; one the daemon owns is tightened to that
// (systemd makes a state folder 0755), one it does not is refused.
bool MakeOwnFolder(const std::string& folder, std::string* why) {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  if (!error && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    error = std::error_code(errno, std::generic_category());
  struct stat made {};
  if (!error && lstat(folder.c_str(), &made) != 0) error = std::error_code(errno, std::generic_category());
  if (error) {
    *why = "cannot make the folder " + folder + " for the events kept for MQTT: " + error.message();
    return false;
  }
  if (!S_ISDIR(made.st_mode) || made.st_uid != geteuid()) {
    *why = folder + " is not a folder of this daemon's user (a link, or another's): give --mqtt-queue " +
           "a folder of its own";
    return false;
  }
  if ((made.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
    *why = "cannot make " + folder + " the daemon's alone (mode 0700): " + std::strerror(errno);
    return false;
  }
  return true;
}

// A file made anew at `path` for writing: whatever was left there (a crash's
// file, a planted link) is removed first, never written through.
int CreateFresh(const std::string& path) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0) fd = open(path.c_str(), flags, 0600);
  return fd;
}

}  // namespace

std::unique_ptr<EventJournal> EventJournal::Open(const std::string& folder, size_t most_events,
                                                 std::string* why) {
  if (!MakeOwnFolder(folder, why)) return nullptr;
  std::unique_ptr<EventJournal> journal(
      new EventJournal(folder + "/" + kFileName, std::max<size_t>(most_events, 1)));
  if (!journal->Load(why)) return nullptr;
  // Written anew at once: without what a crash tore, and proof that it can be.
  const std::optional<DiskStep> step = journal->TakeDiskStep(0, true);
  if (!journal->Write(*step, why)) return nullptr;
  return journal;
}

EventJournal::~EventJournal() {
  if (fd_ >= 0) close(fd_);
}

bool EventJournal::Load(std::string* why) {
  std::ifstream in(path_);
  if (!in) return errno == ENOENT || (*why = path_ + ": " + std::strerror(errno)).empty();
  std::string line;
  if (!std::getline(in, line)) return true;
  const nlohmann::json header = nlohmann::json::parse(line, nullptr, false);
  const auto magic = header.is_object() ? header.find(kMagicKey) : header.end();
  if (magic == header.end() || !magic->is_number_integer() || *magic != kFormat) {
    *why = path_ + " is no journal of kestrane-gsensord's: move it away, or give --mqtt-queue another folder";
    return false;
  }
  const auto count = [&](const char* key) -> std::optional<uint64_t> {
    if (!header.contains(key)) return 0;
    if (!header[key].is_number_unsigned() || header[key].get<uint64_t>() >= kMostSeq) return std::nullopt;
    return header[key].get<uint64_t>();
  };
  const auto next = count("next_seq"), dropped = count("dropped");
  if (!next || !dropped) {
    *why = path_ + " has a broken header: move it away, or give --mqtt-queue another folder";
    return false;
  }
  next_seq_ = std::max<uint64_t>(*next, 1);
  dropped_ = *dropped;
  while (std::getline(in, line)) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    // A line torn by a crash mid-write, or one that is no event of ours
    // (numbers run from 1), or one out of order.
    const bool numbered = event.is_object() && event.contains("seq") && event["seq"].is_number_unsigned();
    const uint64_t seq = numbered ? event["seq"].get<uint64_t>() : 0;
    if (seq == 0 || seq >= kMostSeq || (!pending_.empty() && seq <= pending_.back().seq)) {
      ++unreadable_;
      continue;
    }
    next_seq_ = std::max(next_seq_, seq + 1);
    pending_.push_back({seq, std::move(event), true, true});
  }
  // A smaller bound than the last run's: the oldest go, counted.
  while (pending_.size() > most_) {
    pending_.pop_front();
    ++dropped_;
  }
  return true;
}

const EventJournal::Entry& EventJournal::Append(nlohmann::json event, bool late) {
  const uint64_t seq = next_seq_++;
  event["seq"] = seq;
  unsynced_ += Line(event);
  pending_.push_back({seq, std::move(event), false, late});
  if (pending_.size() > most_) {
    pending_.pop_front();
    ++dropped_;
    dirty_ = true;
  }
  return pending_.back();
}

void EventJournal::Acknowledge(uint64_t seq) {
  const auto entry =
      std::find_if(pending_.begin(), pending_.end(), [seq](const Entry& e) { return e.seq == seq; });
  if (entry == pending_.end()) return;
  pending_.erase(entry);
  dirty_ = true;
}

std::string EventJournal::Header() const {
  return Line({{kMagicKey, kFormat}, {"next_seq", next_seq_}, {"dropped", dropped_}});
}

std::optional<EventJournal::DiskStep> EventJournal::TakeDiskStep(uint64_t now_us, bool force) {
  if (force || (dirty_ && (pending_.empty() || now_us - replaced_us_ >= kReplaceIntervalUs))) {
    std::string text = Header();
    for (const Entry& entry : pending_) text += Line(entry.event);
    unsynced_.clear();
    dirty_ = false;
    replaced_us_ = now_us;
    return DiskStep{true, std::move(text), next_seq_ - 1};
  }
  if (unsynced_.empty()) return std::nullopt;
  return DiskStep{false, std::exchange(unsynced_, {}), next_seq_ - 1};
}

// Those on disk are the oldest: only the newest, back to the first already
// there, can be new to it.
void EventJournal::Written(const DiskStep& step) {
  for (auto entry = pending_.rbegin(); entry != pending_.rend() && !entry->on_disk; ++entry)
    entry->on_disk = entry->seq <= step.up_to;
}

bool EventJournal::Write(const DiskStep& step, std::string* why) {
  if (step.replace) return Replace(step.text, why);
  if (fd_ < 0 || !WriteAll(fd_, step.text) || fdatasync(fd_) != 0) {
    *why = "cannot keep events in " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// A new file renamed into place: a crash leaves the old journal or the new, never half of one.
bool EventJournal::Replace(const std::string& text, std::string* why) {
  const std::string fresh = path_ + ".new";
  const int fd = CreateFresh(fresh);
  const bool written = fd >= 0 && WriteAll(fd, text) && fsync(fd) == 0;
  const int error = errno;
  if (fd >= 0) close(fd);
  if (!written || std::rename(fresh.c_str(), path_.c_str()) != 0) {
    *why = "cannot write " + fresh + ": " + std::strerror(written ? errno : error);
    unlink(fresh.c_str());
    return false;
  }
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  if (fd_ >= 0) close(fd_);
  fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) *why = path_ + ": " + std::strerror(errno);
  return fd_ >= 0;
}

}  // namespace kestrane::fleet
