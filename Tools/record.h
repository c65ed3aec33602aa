// SPDX-License-Identifier: MIT
// `record`: a capture kept in files for long runs. Continuously, in files
// rotated by time or size and named from the wall clock, the sample index
// running on across them; or only the windows around events, one file each,
// the seconds before an event taken from a ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "record_files.h"
#include "recording.h"
#include "trigger.h"

namespace kestrane::tool {

// The extension of an event's spectrum beside its file.
inline constexpr const char* kSpectrumExtension = ".srs.csv";

struct RecordOptions {
  CaptureOptions capture;
  std::string dir;
  FileType type = FileType::kCsv;
  double rotate_s = 3600;
  std::optional<uint64_t> rotate_bytes;
  std::optional<TriggerRule> trigger;
  double before_s = 1;
  double after_s = 2;
  bool spectrum = false;  // each event's shock response spectrum beside its file (.srs.csv)
};

// Takes a capture's samples and gaps and keeps them in files; the files it
// finished so far are whole whatever happens after.
class Recorder {
 public:
  explicit Recorder(const RecordOptions& options);
  void Sample(const G_Sensor_Sample& sample, const SampleTime& time);
  void Gap(uint64_t from_n, uint64_t lost);
  // Finishes the file or the event that is open.
  void Close();
  const std::vector<std::string>& Finished() const { return finished_; }
  uint64_t Events() const { return events_; }

 private:
  struct Kept {
    G_Sensor_Sample sample;
    SampleTime time;
  };
  // An event being written: its file is open from its first trigger on, so a
  // crash loses no more of it than of a rotating file.
  struct Event {
    double first_sample_s, first_trigger_s, last_trigger_s, last_sample_s, peak_g;
    Recording kept;  // its samples as the file holds them, up to a gap, for its shock figures
  };

  void Continuous(const G_Sensor_Sample& sample, const SampleTime& time);
  void Triggered(const G_Sensor_Sample& sample, const SampleTime& time);
  FileHeader Header(const Kept& first) const;
  void FinishFile();
  void StartEvent(const Kept& first_trigger, double measure);
  void AddToEvent(const Kept& kept);
  void EndEvent();

  RecordOptions options_;
  double measured_hz_ = 0;
  // Continuous.
  std::unique_ptr<RecordFile> file_;
  double file_start_s_ = 0;
  // A gap no open file could keep (at the start, or one that ended an audio
  // file): told by the next file.
  std::optional<std::pair<uint64_t, uint64_t>> pending_gap_;
  // Triggered.
  std::optional<Trigger> trigger_;
  std::deque<Kept> ring_;
  std::optional<Event> event_;
  uint64_t events_ = 0;
  std::vector<std::string> finished_;
};

// Records until the count or time is reached or `stop` turns true; returns
// true when no sample was lost. The summary goes to `err`. Throws
// DeviceError on a failed library call or a file that cannot be written (the
// capture is stopped first, the files finished before it left whole).
bool RunRecord(std::ostream& err, const RecordOptions& options, const std::atomic<bool>& stop);

}  // namespace kestrane::tool
