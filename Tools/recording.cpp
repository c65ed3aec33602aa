// SPDX-License-Identifier: MIT
#include "recording.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "arguments.h"
#include "failure.h"
#include "output.h"

namespace kestrane::tool {

namespace {

// Reads a recorder's file back into its header and raw counts. ReadRecording picks the reader by
// the path's ending, and both readers pass the header text through ParseHeaderLine before they
// take a sample, so a file without that line is refused. Failures leave as DeviceError with the
// path in the text. The CSV reader stops at the first gap line; the audio reader leaves the gap
// flag false.
constexpr int kAxes = 3;

std::string NotOurs(const std::string& path, const std::string& why) {
  return Quoted(path) + ": " + why + "; give a file kestrane-gsensor record wrote";
}

Recording ReadCsv(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw DeviceError("cannot read " + Quoted(path) + ": " + std::strerror(errno));
  std::string line;
  std::optional<FileHeader> header;
  if (std::getline(in, line) && line.starts_with("# ")) header = ParseHeaderLine(line.substr(2));
  if (!header) throw DeviceError(NotOurs(path, "no recorder's header on its first line"));
  Recording recording{*header, {}, false};
  bool columns = false;
  while (std::getline(in, line)) {
    // Tested before the general "#" rule below, which would skip the line and join the samples on
    // both sides of the gap as if they were consecutive.
    if (line.starts_with("# gap")) {
      recording.gap = true;
      break;
    }
    if (line.starts_with("#")) continue;
    if (!columns) {
      if (line != kCsvColumns)
        throw DeviceError(NotOurs(path, "its columns are not " + std::string(kCsvColumns)));
      columns = true;
      continue;
    }
    unsigned long long n = 0;
    double t = 0;
    char utc[40] = "";
    int x = 0, y = 0, z = 0, read = 0;
    // %n stores the characters read and does not count towards the 6, so comparing it with the
    // line's length refuses trailing text: "1,0.5,T,1,2,3,4" fills six fields but stops before
    // ",4".
    if (std::sscanf(line.c_str(), "%llu,%lf,%39[^,],%d,%d,%d%n", &n, &t, utc, &x, &y, &z, &read) != 6 ||
        static_cast<size_t>(read) != line.size())
      throw DeviceError(NotOurs(path, "a row that is not n,t,utc,x,y,z: " + Quoted(line)));
    recording.counts.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
  }
  return recording;
}

Recording ReadAudio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw DeviceError("cannot read " + Quoted(path) + ": " + sf_strerror(nullptr));
  const char* comment = sf_get_string(file, SF_STR_COMMENT);
  const std::string text = comment != nullptr ? comment : "";
  const std::optional<FileHeader> header = ParseHeaderLine(text.substr(0, text.find('\n')));
  // Faults are gathered here and thrown after sf_close, so the handle is closed on the refusing
  // paths too.
  std::string wrong;
  if (!header) {
    wrong = NotOurs(path, "no recorder's header in its comment");
  } else if (info.channels != kAxes) {
    wrong = NotOurs(path, std::to_string(info.channels) + " channels, not X, Y and Z");
  } else if (info.samplerate != static_cast<int>(std::lround(header->nominal_hz))) {
    wrong = Quoted(path) + ": its samples are at " + std::to_string(info.samplerate) +
            " Hz, its header says " + Printed("%g", header->nominal_hz) +
            " Hz: it is not as the recorder wrote it";
  }
  Recording recording{header.value_or(FileHeader{}), {}, false};
  std::array<short, kAxes> frame{};
  while (wrong.empty() && sf_readf_short(file, frame.data(), 1) == 1) {
    recording.counts.push_back({frame[0], frame[1], frame[2]});
  }
  sf_close(file);
  if (!wrong.empty()) throw DeviceError(wrong);
  return recording;
}

}  // namespace

Recording ReadRecording(const std::string& path) {
  // The length test keeps path.size() - 4 from wrapping round on a short path. Any other ending,
  // ".CSV" included, goes to libsndfile.
  const bool csv = path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
  Recording recording = csv ? ReadCsv(path) : ReadAudio(path);
  if (recording.counts.empty()) throw DeviceError(Quoted(path) + ": no samples");
  return recording;
}

}  // namespace kestrane::tool
