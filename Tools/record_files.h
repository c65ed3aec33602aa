// SPDX-License-Identifier: MIT
// The files of a recording. Each is written under a hidden temporary name in
// its folder, flushed to the disk and only then renamed into place, so a
// crash or a power loss leaves at most the file being written short, never
// a torn one among the rest. CSV keeps gaps as lines where they fell; WAV
// and FLAC (16-bit, one channel per axis, the rate in their header; through
// libsndfile, FLAC where it was built with its codec) hold the raw counts bit
// for bit, and a gap ends the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "capture.h"

namespace kestrane::tool {

enum class FileType { kCsv, kWav, kFlac };

// A CSV file's columns, after its header's comment lines.
inline constexpr const char* kCsvColumns = "n,t,utc,x,y,z";

// The file types this build writes, by name.
std::vector<std::pair<std::string, FileType>> FileTypeChoices();

// What a file says of its samples before them.
struct FileHeader {
  double nominal_hz = 0;
  double measured_hz = 0;
  double g_per_count = 0;
  int range_g = 2;
  bool full_resolution = false;
  uint64_t first_n = 0;
  double first_utc_s = 0;
  std::vector<std::string> notes{};  // an event's trigger, a gap before the first sample
};

class RecordFile {
 public:
  virtual ~RecordFile() = default;
  virtual void Add(const G_Sensor_Sample& sample, const SampleTime& time) = 0;
  // Only for files that keep gaps.
  virtual void Gap(uint64_t from_n, uint64_t lost) = 0;
  virtual bool KeepsGaps() const = 0;
  // A line of what the file holds, known only at its end (an event's peak):
  // after the samples of a CSV file, in the comment of an audio one.
  virtual void Note(const std::string& line) = 0;
  // What the file holds so far (audio: its samples uncompressed).
  virtual uint64_t Bytes() const = 0;
  // Writes what is left, flushes it to the disk and renames it into place.
  virtual void Finish() = 0;
  // Where it will be once finished.
  virtual const std::string& Path() const = 0;
};

// The first line of the header HeaderLines writes (CSV comment or audio
// comment), read back: rate, measured rate, range, resolution, scale.
std::optional<FileHeader> ParseHeaderLine(const std::string& line);

// `header` as a reader of the file finds it: its figures rounded as written.
FileHeader AsWritten(const FileHeader& header);

// A companion of a finished file, beside it: its name with `extension` in
// place of its own (".srs.csv"), written whole under a temporary name and
// renamed into place. Its path; throws DeviceError when it cannot be.
std::string WriteBeside(const std::string& path, const std::string& extension, const std::string& text);

// A new file in `dir`, named from its first sample's UTC time after `prefix`
// ("gsensor-20261216T112348.123Z.csv"). Throws DeviceError when it cannot be made.
std::unique_ptr<RecordFile> OpenRecordFile(FileType type, const std::string& dir, const std::string& prefix,
                                           const FileHeader& header);

}  // namespace kestrane::tool
