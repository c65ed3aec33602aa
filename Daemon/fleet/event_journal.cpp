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

namespace kestrane::daemon::fleet {

namespace {

constexpr const char* kMagicKey = "kestrane_gsensor_mqtt_journal";
constexpr int kFormat = 1;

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

}  // namespace

std::unique_ptr<EventJournal> EventJournal::Open(const std::string& folder, size_t most_events,
                                                 std::string* why) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    *why = "cannot make the folder " + folder + " for the events kept for MQTT: " + error.message();
    return nullptr;
  }
  std::unique_ptr<EventJournal> journal(
      new EventJournal(folder + "/" + kFileName, std::max<size_t>(most_events, 1)));
  if (!journal->Load(why) || !journal->Rewrite(why)) return nullptr;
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
  if (!header.is_object() || header.value(kMagicKey, 0) != kFormat) {
    *why = path_ + " is no journal of kestrane-gsensord's: move it away, or give --mqtt-queue another folder";
    return false;
  }
  next_seq_ = header.value("next_seq", uint64_t{1});
  dropped_ = header.value("dropped", uint64_t{0});
  while (std::getline(in, line)) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object() || !event.contains("seq") || !event["seq"].is_number_unsigned()) {
      ++unreadable_;  // a line torn by a crash mid-write
      continue;
    }
    const auto seq = event["seq"].get<uint64_t>();
    next_seq_ = std::max(next_seq_, seq + 1);
    pending_.push_back({seq, std::move(event)});
  }
  return true;
}

bool EventJournal::OpenForAppend(std::string* why) {
  if (fd_ >= 0) close(fd_);
  fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) *why = path_ + ": " + std::strerror(errno);
  return fd_ >= 0;
}

bool EventJournal::Append(nlohmann::json event, std::string* why) {
  const uint64_t seq = next_seq_++;
  event["seq"] = seq;
  const std::string line = Line(event);
  pending_.push_back({seq, std::move(event)});
  if (pending_.size() > most_) {
    pending_.pop_front();
    ++dropped_;
    dirty_ = true;
  }
  if (fd_ < 0 || !WriteAll(fd_, line) || fdatasync(fd_) != 0) {
    *why = "cannot keep an event in " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void EventJournal::Acknowledge(uint64_t seq) {
  const auto entry =
      std::find_if(pending_.begin(), pending_.end(), [seq](const Entry& e) { return e.seq == seq; });
  if (entry == pending_.end()) return;
  pending_.erase(entry);
  dirty_ = true;
}

// A new file renamed into place: a crash leaves the old journal or the new, never half of one.
bool EventJournal::Rewrite(std::string* why) {
  std::string text = Line({{kMagicKey, kFormat}, {"next_seq", next_seq_}, {"dropped", dropped_}});
  for (const Entry& entry : pending_) text += Line(entry.event);
  const std::string fresh = path_ + ".new";
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
  dirty_ = false;
  return OpenForAppend(why);
}

}  // namespace kestrane::daemon::fleet
