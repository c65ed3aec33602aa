// SPDX-License-Identifier: MIT
#include "record.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "adxl345.h"
#include "arguments.h"
#include "decode.h"
#include "failure.h"
#include "output.h"
#include "program.h"
#include "progress.h"
#include "sample_text.h"
#include "shock_report.h"
#include "system.h"
#include "utf8_path.h"

namespace kestrane::tool {

using namespace kestrane::adxl345;

Recorder::Recorder(const RecordOptions& options) : options_(options) {
  if (options_.trigger) trigger_.emplace(*options_.trigger, OutputRateHz(options_.capture.rate_code));
}

FileHeader Recorder::Header(const Kept& first) const {
  FileHeader header;
  header.nominal_hz = OutputRateHz(options_.capture.rate_code);
  header.measured_hz = measured_hz_;
  header.g_per_count = first.time.g_per_count;
  header.range_g = options_.capture.range_g;
  header.full_resolution = options_.capture.full_resolution;
  header.first_n = first.sample.n;
  header.first_utc_s = first.time.utc_s;
  return header;
}

void Recorder::Sample(const G_Sensor_Sample& sample, const SampleTime& time) {
  measured_hz_ = time.rate_hz;
  if (trigger_) {
    Triggered(sample, time);
  } else {
    Continuous(sample, time);
  }
}

void Recorder::Continuous(const G_Sensor_Sample& sample, const SampleTime& time) {
  if (file_ && (time.after_first_s - file_start_s_ >= options_.rotate_s ||
                (options_.rotate_bytes && file_->Bytes() >= *options_.rotate_bytes))) {
    FinishFile();
  }
  if (!file_) {
    FileHeader header = Header({sample, time});
    const bool told_inside = options_.type == FileType::kCsv;
    if (pending_gap_ && !told_inside) {
      header.notes.push_back("after a gap: " + GapText(pending_gap_->first, pending_gap_->second));
    }
    file_ = OpenRecordFile(options_.type, options_.dir, "gsensor-", header);
    if (pending_gap_ && file_->KeepsGaps()) file_->Gap(pending_gap_->first, pending_gap_->second);
    pending_gap_.reset();
    file_start_s_ = time.after_first_s;
  }
  file_->Add(sample, time);
}

void Recorder::Gap(uint64_t from_n, uint64_t lost) {
  if (trigger_) {
    if (!event_) {
      ring_.clear();  // the seconds before an event are whole, or shorter
    } else if (file_->KeepsGaps()) {
      file_->Gap(from_n, lost);
      event_->kept.gap = true;
    } else {
      EndEvent();  // an audio file holds one unbroken run
    }
    return;
  }
  if (file_ && file_->KeepsGaps()) {
    file_->Gap(from_n, lost);
    return;
  }
  if (file_) FinishFile();
  if (pending_gap_) {
    pending_gap_->second += lost;
  } else {
    pending_gap_ = {from_n, lost};
  }
}

void Recorder::Triggered(const G_Sensor_Sample& sample, const SampleTime& time) {
  const std::optional<double> measure = trigger_->Judge(
      {sample.x * time.g_per_count, sample.y * time.g_per_count, sample.z * time.g_per_count});
  const double t = time.after_first_s;
  if (!event_) {
    if (!measure) {
      ring_.push_back({sample, time});
      while (!ring_.empty() && ring_.front().time.after_first_s < t - options_.before_s) ring_.pop_front();
      return;
    }
    StartEvent({sample, time}, *measure);
    return;
  }
  AddToEvent({sample, time});
  event_->last_sample_s = t;
  if (measure) {
    event_->last_trigger_s = t;
    event_->peak_g = std::max(event_->peak_g, *measure);
  }
  // An event that goes on is kept in files no longer than the rotation's.
  if (t - event_->last_trigger_s >= options_.after_s || t - event_->first_sample_s >= options_.rotate_s) {
    EndEvent();
  }
}

// The seconds before it from the ring, then the trigger itself; what its
// peak and duration come to is noted when it ends.
void Recorder::StartEvent(const Kept& first_trigger, double measure) {
  const Kept& first = ring_.empty() ? first_trigger : ring_.front();
  const double t = first_trigger.time.after_first_s;
  FileHeader header = Header(first);
  header.notes.push_back(Printed("event: %s, from %.3f s before it; its peak and duration close the file",
                                 Described(*options_.trigger).c_str(), t - first.time.after_first_s));
  file_ = OpenRecordFile(options_.type, options_.dir, "gsensor-event-", header);
  event_ = Event{first.time.after_first_s, t, t, t, measure, {AsWritten(header), {}, false}};
  for (const Kept& kept : ring_) AddToEvent(kept);
  ring_.clear();
  AddToEvent(first_trigger);
}

void Recorder::AddToEvent(const Kept& kept) {
  file_->Add(kept.sample, kept.time);
  if (!event_->kept.gap) event_->kept.counts.push_back({kept.sample.x, kept.sample.y, kept.sample.z});
}

// The event's figures close its file, as `shock` would give them from it,
// and its spectrum goes beside it if asked for.
void Recorder::EndEvent() {
  const Event event = std::move(*event_);
  event_.reset();
  file_->Note(Printed(
      "event: %s, peak %.3f g, duration %.3f s, from %.3f s before it to %.3f s after",
      Described(*options_.trigger).c_str(), event.peak_g, event.last_trigger_s - event.first_trigger_s,
      event.first_trigger_s - event.first_sample_s, event.last_sample_s - event.last_trigger_s));
  const std::optional<std::string> figures = ShockFigures(event.kept);
  if (figures) file_->Note("shock: " + *figures + (event.kept.gap ? " (of the samples before a gap)" : ""));
  FinishFile();
  ++events_;
  if (!options_.spectrum) return;
  if (const std::optional<std::string> spectrum = ShockSpectrumCsv(event.kept))
    finished_.push_back(WriteBeside(finished_.back(), kSpectrumExtension, *spectrum));
}

void Recorder::FinishFile() {
  // Out of the recorder first: a file that fails to finish is not finished again.
  const std::unique_ptr<RecordFile> file = std::move(file_);
  file->Finish();
  finished_.push_back(file->Path());
}

void Recorder::Close() {
  if (event_) {
    EndEvent();
  } else if (file_) {
    FinishFile();
  }
}

bool RunRecord(std::ostream& err, const RecordOptions& options, const std::atomic<bool>& stop) {
  std::error_code error;
  if (!std::filesystem::is_directory(PathOf(options.dir), error)) {
    throw UsageError("--dir " + Quoted(options.dir) + ": no such folder; create it first (" +
                     sys::MakeFolderCommand() + ")");
  }
  const double rate_hz = OutputRateHz(options.capture.rate_code);
  if (options.type != FileType::kCsv && rate_hz != std::floor(rate_hz)) {
    throw UsageError(
        "--file-type wav and flac keep a whole number of Hz in their header: use --rate 25 or "
        "faster, or --file-type csv");
  }
  uint64_t total = std::numeric_limits<uint64_t>::max();
  if (options.capture.count) total = *options.capture.count;
  if (options.capture.seconds)
    total = static_cast<uint64_t>(std::llround(*options.capture.seconds * rate_hz));

  Recorder recorder(options);
  CaptureTally tally;
  std::optional<Progress> progress;
  progress.emplace(err, sys::ErrorIsTerminal());
  try {
    tally = Capture(options.capture, total, stop,
                    {.sample =
                         [&](const G_Sensor_Sample& s, const SampleTime& time) {
                           recorder.Sample(s, time);
                           progress->Files(recorder.Finished().size());
                           progress->Sample();
                         },
                     .gap =
                         [&](uint64_t from_n, uint64_t lost) {
                           recorder.Gap(from_n, lost);
                           progress->Lost(lost);
                         }});
  } catch (...) {
    // What was recorded before the failure is kept: the file or event that
    // was open is finished if the disk still takes it.
    try {
      recorder.Close();
    } catch (const DeviceError&) {
    }
    throw;
  }
  recorder.Close();
  progress.reset();  // the line cleared before the summary
  err << Printed("%s: record: %llu %s at %s Hz (the part's clock: %.3f Hz) in %.1f s; %llu lost; ", kProgram,
                 static_cast<unsigned long long>(tally.delivered),
                 tally.delivered == 1 ? "sample" : "samples",
                 DatasheetRate(options.capture.rate_code).c_str(), tally.measured_hz, tally.elapsed_s,
                 static_cast<unsigned long long>(tally.lost));
  if (options.trigger) err << recorder.Events() << (recorder.Events() == 1 ? " event; " : " events; ");
  err << recorder.Finished().size() << (recorder.Finished().size() == 1 ? " file in " : " files in ")
      << Quoted(options.dir) << '\n';
  return tally.lost == 0;
}

}  // namespace kestrane::tool
