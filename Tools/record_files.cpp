// SPDX-License-Identifier: MIT
#include "record_files.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "arguments.h"
#include "failure.h"
#include "output.h"
#include "sample_text.h"
#include "system.h"
#include "utf8_path.h"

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

// The header's first line: written by HeaderLines, read by ParseHeaderLine.
constexpr const char* kFullResolution = "full resolution";
constexpr const char* kTenBits = "10 bits";

std::vector<std::string> HeaderLines(const FileHeader& h) {
  std::vector<std::string> lines = {
      Printed("kestrane-gsensor record: %g Hz (the part's clock: %.3f Hz), +-%d g, %s, %.9g g per count",
              h.nominal_hz, h.measured_hz, h.range_g, h.full_resolution ? kFullResolution : kTenBits,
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

// A file's name in its folder: the stem, then "-2", "-3" ... where a name is
// taken (two files that start in the same millisecond, two recorders in one
// folder), and the hidden temporary name it is written under.
struct FileName {
  fs::path dir;
  std::string stem, extension;
  int n = 1;
  std::string Name() const { return stem + (n > 1 ? "-" + std::to_string(n) : "") + extension; }
  std::string Path() const { return TextOf(dir / PathOf(Name())); }
  std::string Part() const { return TextOf(dir / PathOf("." + Name() + ".part")); }
};

// The temporary file made anew under a name no other file has: a
// descriptor open for writing.
int CreatePart(FileName* name) {
  for (std::error_code ignored;; ++name->n) {
    if (fs::exists(PathOf(name->Path()), ignored)) continue;
    const int fd = sys::CreateNew(name->Part());
    if (fd >= 0) return fd;
    if (errno != EEXIST) throw DeviceError(CannotWriteFile(name->Part(), Cause()));
  }
}

// Flushed to the disk, renamed into place under a name no other file has
// taken meanwhile, and the rename itself made durable; its path.
std::string PutInPlace(const std::string& part, FileName name) {
  if (!sys::SyncFile(part))
    throw DeviceError(CannotWriteFile(name.Path(), Cause()) + "; the files before it are whole");
  while (!sys::RenameDurably(part, name.Path())) {
    if (errno != EEXIST)
      throw DeviceError(CannotWriteFile(name.Path(), Cause()) + "; the files before it are whole");
    ++name.n;
  }
  return name.Path();
}

class CsvFile : public RecordFile {
 public:
  CsvFile(const FileName& name, int fd, const FileHeader& header)
      : name_(name), part_(name.Part()), path_(name.Path()) {
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
      close(fd);
      throw DeviceError(CannotWriteFile(part_, Cause()));
    }
    for (const std::string& line : HeaderLines(header)) Write("# " + line + "\n");
    Write(std::string(kCsvColumns) + "\n");
  }
  ~CsvFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  void Add(const G_Sensor_Sample& s, const SampleTime& time) override {
    row_.clear();
    AppendInteger(row_, static_cast<int64_t>(s.n));
    row_ += ',';
    AppendFixed(row_, time.after_first_s, kMicrosecondDecimals);
    row_ += ',';
    utc_.Append(row_, time.utc_s);
    for (const int16_t count : {s.x, s.y, s.z}) {
      row_ += ',';
      AppendInteger(row_, count);
    }
    row_ += '\n';
    Write(row_);
  }
  void Gap(uint64_t from_n, uint64_t lost) override { Write("# gap: " + GapText(from_n, lost) + "\n"); }
  bool KeepsGaps() const override { return true; }
  void Note(const std::string& line) override { Write("# " + line + "\n"); }
  uint64_t Bytes() const override { return bytes_; }
  // A file that once failed to take a write is never put in place: it is
  // short somewhere inside.
  void Finish() override {
    if (file_ == nullptr) Fail();  // failed before: finished once, and never put in place
    const bool flushed = !failed_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) Fail();
    path_ = PutInPlace(part_, name_);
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

  FileName name_;
  std::string part_, path_;
  std::FILE* file_ = nullptr;
  uint64_t bytes_ = 0;
  bool failed_ = false;
  std::string row_;  // the row being written, its buffer kept from one to the next
  UtcText utc_;
};

class AudioFile : public RecordFile {
 public:
  AudioFile(FileType type, const FileName& name, int fd, const FileHeader& header)
      : name_(name), part_(name.Part()), path_(name.Path()) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(header.nominal_hz);
    info.channels = kAxes;
    info.format = (type == FileType::kFlac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) throw DeviceError(Failure(sf_strerror(nullptr)));
    for (const std::string& line : HeaderLines(header)) comment_ += (comment_.empty() ? "" : "\n") + line;
    date_ = IsoUtc(header.first_utc_s);
    info_ = info;
    Label(file_);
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
  void Note(const std::string& line) override {
    comment_ += "\n" + line;
    noted_ = true;
  }
  uint64_t Bytes() const override { return kAudioHeaderBytes + frames_ * kBytesPerFrame; }
  void Finish() override {
    if (file_ == nullptr) throw DeviceError(Failure("a write failed"));  // failed before: finished once
    // WAV takes its comment at the end too; FLAC holds it before its samples.
    const bool rewrite = noted_ && (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    if (noted_ && !rewrite) Label(file_);
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0 || failed_)
      throw DeviceError(Failure(closed != 0 ? sf_error_number(closed) : "a write failed"));
    path_ = PutInPlace(rewrite ? Rewritten() : part_, name_);
  }
  const std::string& Path() const override { return path_; }

 private:
  std::string Failure(const char* why) const {
    return CannotWriteFile(part_, why) + "; the files before it are whole";
  }
  void Label(SNDFILE* file) const {
    sf_set_string(file, SF_STR_SOFTWARE, "kestrane-gsensor record");
    sf_set_string(file, SF_STR_DATE, date_.c_str());
    sf_set_string(file, SF_STR_COMMENT, comment_.c_str());
  }
  // The temporary file written anew with the whole comment before its
  // samples, under a temporary name of its own (Windows renames onto no
  // file that exists): that name, the first file gone.
  std::string Rewritten() const {
    std::string fresh = part_ + ".labelled";
    SF_INFO in_info{};
    SNDFILE* in = sf_open(part_.c_str(), SFM_READ, &in_info);
    SF_INFO out_info = info_;
    SNDFILE* out = in != nullptr ? sf_open(fresh.c_str(), SFM_WRITE, &out_info) : nullptr;
    bool copied = out != nullptr;
    if (copied) {
      Label(out);
      constexpr sf_count_t kFrames = 1024;
      std::vector<short> frames(kAxes * kFrames);
      for (sf_count_t got = 0; copied && (got = sf_readf_short(in, frames.data(), kFrames)) > 0;)
        copied = sf_writef_short(out, frames.data(), got) == got;
    }
    if (in != nullptr) sf_close(in);
    if (out != nullptr) copied = sf_close(out) == 0 && copied;
    if (!copied) {
      std::remove(fresh.c_str());
      throw DeviceError(Failure("its comment could not be written"));
    }
    std::remove(part_.c_str());
    return fresh;
  }

  FileName name_;
  std::string part_, path_;
  std::string comment_, date_;
  SF_INFO info_{};
  bool noted_ = false;
  SNDFILE* file_ = nullptr;
  uint64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace

std::optional<FileHeader> ParseHeaderLine(const std::string& line) {
  FileHeader header;
  char resolution[32] = "";
  int read = 0;
  const int fields = std::sscanf(
      line.c_str(),
      "kestrane-gsensor record: %lf Hz (the part's clock: %lf Hz), +-%d g, %31[^,], %lf g per count%n",
      &header.nominal_hz, &header.measured_hz, &header.range_g, resolution, &header.g_per_count, &read);
  if (fields != 5 || static_cast<size_t>(read) != line.size()) return std::nullopt;
  if (std::string(resolution) != kFullResolution && std::string(resolution) != kTenBits) return std::nullopt;
  header.full_resolution = std::string(resolution) == kFullResolution;
  if (!(header.measured_hz > 0 && header.g_per_count > 0)) return std::nullopt;
  return header;
}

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

FileHeader AsWritten(const FileHeader& header) {
  FileHeader written = ParseHeaderLine(HeaderLines(header).front()).value_or(header);
  written.first_n = header.first_n;
  written.first_utc_s = header.first_utc_s;
  written.notes = header.notes;
  return written;
}

std::string WriteBeside(const std::string& path, const std::string& extension, const std::string& text) {
  const fs::path beside = PathOf(path);
  FileName name{beside.parent_path(), TextOf(beside.stem()), extension};
  const int fd = CreatePart(&name);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (!written || !closed) throw DeviceError(CannotWriteFile(name.Part(), Cause()));
  return PutInPlace(name.Part(), name);
}

std::unique_ptr<RecordFile> OpenRecordFile(FileType type, const std::string& dir, const std::string& prefix,
                                           const FileHeader& header) {
  FileName name{PathOf(dir), prefix + FileTime(header.first_utc_s), Extension(type)};
  const int fd = CreatePart(&name);
  if (type != FileType::kCsv) return std::make_unique<AudioFile>(type, name, fd, header);
  return std::make_unique<CsvFile>(name, fd, header);
}

}  // namespace kestrane::tool
