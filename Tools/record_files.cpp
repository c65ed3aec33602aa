// SPDX-License-Identifier: MIT
#include "record_files.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "arguments.h"
#include "failure.h"
#include "output.h"
#include "system.h"

namespace kestrane::tool {

namespace {

namespace fs = std::filesystem;

constexpr int kAxes = 3;
constexpr uint64_t kAudioHeaderBytes = 44;  // a WAV file's header before its samples
constexpr uint64_t kBytesPerFrame = kAxes * sizeof(int16_t);

// "20261216T112348.123Z": sortable, and free of characters some file systems refuse.
std::string FileTime(double utc_s) {
  const std::string iso = IsoUtc(utc_s);  // 2026-12-16T11:23:48.123456Z
  std::string name;
  for (const char c : iso.substr(0, 23)) {
    if (c != '-' && c != ':') name += c;
  }
  return name + "Z";
}

std::string Extension(FileType type) {
  switch (type) {
    case FileType::kCsv:
      return ".csv";
    case FileType::kWav:
      return ".wav";
    case FileType::kFlac:
      return ".flac";
  }
  return "";
}

std::vector<std::string> HeaderLines(const FileHeader& h) {
  std::vector<std::string> lines = {
      Printed("kestrane-gsensor record: %g Hz (the part's clock: %.3f Hz), +-%d g, %s, %.9g g per count",
              h.nominal_hz, h.measured_hz, h.range_g, h.full_resolution ? "full resolution" : "10 bits",
              h.g_per_count),
      Printed("first sample: n %llu, %s", static_cast<unsigned long long>(h.first_n),
              IsoUtc(h.first_utc_s).c_str()),
  };
  lines.insert(lines.end(), h.notes.begin(), h.notes.end());
  return lines;
}

// Our own file names in full (an argument echoed back is cut short).
std::string CannotWriteFile(const std::string& path, const std::string& why) {
  return "cannot write '" + Escaped(path, path.size()) + "': " + why;
}

std::string Cause() { return errno != 0 ? std::strerror(errno) : "failed"; }

// Flushed to the disk, renamed into place, and the rename itself made durable.
void PutInPlace(const std::string& part, const std::string& path) {
  if (!sys::SyncFile(part) || !sys::RenameDurably(part, path)) {
    throw DeviceError(CannotWriteFile(path, Cause()) + "; the files before it are whole");
  }
}

class CsvFile : public RecordFile {
 public:
  CsvFile(std::string part, std::string path, const FileHeader& header)
      : part_(std::move(part)), path_(std::move(path)) {
    file_ = std::fopen(part_.c_str(), "wb");
    if (file_ == nullptr) throw DeviceError(CannotWriteFile(part_, Cause()));
    for (const std::string& line : HeaderLines(header)) Write("# " + line + "\n");
    Write("n,t,utc,x,y,z\n");
  }
  ~CsvFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  void Add(const G_Sensor_Sample& s, const SampleTime& time) override {
    Write(Printed("%llu,%.6f,%s,%d,%d,%d\n", static_cast<unsigned long long>(s.n), time.after_first_s,
                  IsoUtc(time.utc_s).c_str(), s.x, s.y, s.z));
  }
  void Gap(uint64_t from_n, uint64_t lost) override {
    Write(Printed("# gap: %llu samples lost, n %llu to %llu\n", static_cast<unsigned long long>(lost),
                  static_cast<unsigned long long>(from_n),
                  static_cast<unsigned long long>(from_n + lost - 1)));
  }
  bool KeepsGaps() const override { return true; }
  uint64_t Bytes() const override { return bytes_; }
  // A file that once failed to take a write is never put in place: it is
  // short somewhere inside.
  void Finish() override {
    const bool flushed = !failed_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) Fail();
    PutInPlace(part_, path_);
  }
  const std::string& Path() const override { return path_; }

 private:
  void Write(const std::string& text) {
    if (failed_ || std::fwrite(text.data(), 1, text.size(), file_) != text.size()) Fail();
    bytes_ += text.size();
  }
  [[noreturn]] void Fail() {
    const std::string cause = Cause();
    failed_ = true;
    throw DeviceError(CannotWriteFile(part_, cause) +
                      "; it holds what fitted, and the files before it are whole");
  }

  std::string part_, path_;
  std::FILE* file_ = nullptr;
  uint64_t bytes_ = 0;
  bool failed_ = false;
};

class AudioFile : public RecordFile {
 public:
  AudioFile(FileType type, std::string part, std::string path, const FileHeader& header)
      : part_(std::move(part)), path_(std::move(path)) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(header.nominal_hz);
    info.channels = kAxes;
    info.format = (type == FileType::kFlac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    file_ = sf_open(part_.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) throw DeviceError(Failure(sf_strerror(nullptr)));
    std::string comment;
    for (const std::string& line : HeaderLines(header)) comment += (comment.empty() ? "" : "\n") + line;
    sf_set_string(file_, SF_STR_SOFTWARE, "kestrane-gsensor record");
    sf_set_string(file_, SF_STR_DATE, IsoUtc(header.first_utc_s).c_str());
    sf_set_string(file_, SF_STR_COMMENT, comment.c_str());
  }
  ~AudioFile() override {
    if (file_ != nullptr) sf_close(file_);
  }
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  void Add(const G_Sensor_Sample& s, const SampleTime& /*time*/) override {
    const short frame[kAxes] = {s.x, s.y, s.z};
    if (failed_ || sf_writef_short(file_, frame, 1) != 1) {
      failed_ = true;
      throw DeviceError(Failure(sf_strerror(file_)));
    }
    ++frames_;
  }
  void Gap(uint64_t /*from_n*/, uint64_t /*lost*/) override {}
  bool KeepsGaps() const override { return false; }
  uint64_t Bytes() const override { return kAudioHeaderBytes + frames_ * kBytesPerFrame; }
  void Finish() override {
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0 || failed_)
      throw DeviceError(Failure(closed != 0 ? sf_error_number(closed) : "a write failed"));
    PutInPlace(part_, path_);
  }
  const std::string& Path() const override { return path_; }

 private:
  std::string Failure(const char* why) const {
    return CannotWriteFile(part_, why) + "; the files before it are whole";
  }

  std::string part_, path_;
  SNDFILE* file_ = nullptr;
  uint64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace

std::vector<std::pair<std::string, FileType>> FileTypeChoices() {
  std::vector<std::pair<std::string, FileType>> choices = {{"csv", FileType::kCsv}, {"wav", FileType::kWav}};
  // A libsndfile built without its codec libraries (the Windows build's)
  // lists no FLAC among the formats it has.
  int formats = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &formats, sizeof formats);
  for (int i = 0; i < formats; ++i) {
    SF_FORMAT_INFO format{};
    format.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof format);
    if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) choices.emplace_back("flac", FileType::kFlac);
  }
  return choices;
}

std::unique_ptr<RecordFile> OpenRecordFile(FileType type, const std::string& dir, const std::string& prefix,
                                           const FileHeader& header) {
  // Two files that start within the same millisecond (a gap ends an audio
  // file) are told apart by a count.
  const std::string stem = prefix + FileTime(header.first_utc_s);
  std::string name = stem + Extension(type);
  std::error_code ignored;
  for (int n = 2; fs::exists(fs::path(dir) / name, ignored) ||
                  fs::exists(fs::path(dir) / ("." + name + ".part"), ignored);
       ++n) {
    name = stem + "-" + std::to_string(n) + Extension(type);
  }
  const std::string path = (fs::path(dir) / name).string();
  const std::string part = (fs::path(dir) / ("." + name + ".part")).string();
  if (type != FileType::kCsv) return std::make_unique<AudioFile>(type, part, path, header);
  return std::make_unique<CsvFile>(part, path, header);
}

}  // namespace kestrane::tool
