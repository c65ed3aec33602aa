// SPDX-License-Identifier: MIT
// The recorder, run as users run it, its files read back: with the counter
// motion every sample tells its index, so a sample lost or repeated at a
// file's boundary shows in the data.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const std::vector<std::string> kCounter = {"KESTRANE_SIM_TIMING=bus", "KESTRANE_SIM_MOTION=counter"};

int CounterX(uint64_t n) { return static_cast<int>((n + 1 + 512) % 1024) - 512; }

// A folder of the test's own, removed after it.
struct Folder {
  Folder()
      : path(fs::temp_directory_path() /
             ("kestrane-record-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  // The finished files, in the order their names sort (their start times).
  std::vector<fs::path> Files(const std::string& extension) const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(path)) {
      const std::string name = entry.path().filename().string();
      if (name[0] != '.' && entry.path().extension() == extension) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  fs::path path;
};

struct Row {
  uint64_t n;
  double t;
  int x, y, z;
  uint64_t lost;  // a gap line: `lost` samples from n on
};

// A CSV file of the recorder: its comment lines, its rows and its gaps.
struct CsvFile {
  std::vector<std::string> comments;
  std::vector<Row> rows;
  uint64_t lost = 0;
  bool whole = true;  // every line complete
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CsvFile ReadCsv(const fs::path& path) {
  const std::string text = Slurp(path);
  CsvFile file;
  file.whole = !text.empty() && text.back() == '\n';
  std::istringstream lines(text);
  bool header_seen = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# gap: ", 0) == 0) {
      unsigned long long lost = 0, from = 0, to = 0;
      file.whole = file.whole && std::sscanf(line.c_str(), "# gap: %llu samples lost, n %llu to %llu", &lost,
                                             &from, &to) == 3;
      file.lost += lost;
      file.rows.push_back({from, 0, 0, 0, 0, lost});
    } else if (line.rfind("# ", 0) == 0) {
      file.comments.push_back(line.substr(2));
    } else if (line == "n,t,utc,x,y,z") {
      header_seen = true;
    } else {
      Row row{};
      char utc[40] = {};
      if (std::sscanf(line.c_str(), "%" SCNu64 ",%lf,%39[^,],%d,%d,%d", &row.n, &row.t, utc, &row.x, &row.y,
                      &row.z) != 6) {
        file.whole = false;
      }
      file.rows.push_back(row);
    }
  }
  file.whole = file.whole && header_seen;
  return file;
}

// How far a counter's value is ahead of the one expected, within the
// counter's period: the count of a loss is reckoned from the time it took,
// so each gap may miscount by one sample.
int CounterShift(int value, int expected, int period) {
  const int ahead = ((value - expected) % period + period) % period;
  return ahead < period / 2 ? ahead : ahead - period;
}

// Every row of the files in order: indices continuous but at the gaps the
// files tell (a slow machine may lose samples; never at a boundary untold),
// each row's data the counter's for its index, give or take one sample per
// gap before it. Returns the samples and the lost ones told.
uint64_t ExpectOneUnbrokenRun(const std::vector<fs::path>& files) {
  uint64_t next_n = 0, rows = 0;
  int gaps = 0, shift = 0;
  bool after_gap = false;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const CsvFile file = ReadCsv(path);
    EXPECT_TRUE(file.whole);
    const auto first =
        std::find_if(file.rows.begin(), file.rows.end(), [](const Row& r) { return r.lost == 0; });
    EXPECT_NE(file.comments.at(1).find("first sample: n " + std::to_string(first->n) + ","),
              std::string::npos)
        << file.comments.at(1);
    for (const Row& row : file.rows) {
      EXPECT_EQ(row.n, next_n);
      if (row.lost > 0) {
        next_n += row.lost;
        rows += row.lost;
        ++gaps;
        after_gap = true;
        continue;
      }
      if (after_gap) shift = CounterShift(row.x, CounterX(row.n), 1024);
      after_gap = false;
      EXPECT_LE(std::abs(shift), gaps) << row.n;
      EXPECT_EQ(row.x, CounterX(row.n + shift)) << row.n;
      EXPECT_NEAR(row.t, static_cast<double>(row.n) / 400, 0.001);
      next_n = row.n + 1;
      ++rows;
    }
  }
  return rows;
}

// A loaded machine (Wine in CI) may drop samples; the run then fails and
// says so, and the files must still tell where.
bool ToldALoss(const ToolRun& run) {
  return run.exit_code == 1 && run.err.find(" lost;") != std::string::npos &&
         run.err.find("; 0 lost;") == std::string::npos;
}

}  // namespace

// Files end by time or by size; the index runs on across them, and no
// sample is lost or written twice at a boundary.
TEST(ToolRecord, RotationLosesAndRepeatsNothing) {
  const std::vector<std::vector<std::string>> rotations = {{"--rotate-seconds", "0.3"},
                                                           {"--rotate-size", "4K"}};
  for (const auto& rotation : rotations) {
    SCOPED_TRACE(rotation.front());
    const Folder folder;
    std::vector<std::string> args = {
        "record", "--rate", "400", "--count", "500", "--dir", folder.path.string()};
    args.insert(args.end(), rotation.begin(), rotation.end());
    const ToolRun run = RunTool(args, kCounter);
    ASSERT_TRUE(run.exit_code == 0 || ToldALoss(run)) << run.err;
    const auto files = folder.Files(".csv");
    EXPECT_GE(files.size(), 3u);
    EXPECT_EQ(ExpectOneUnbrokenRun(files), 500u);
    EXPECT_NE(run.err.find("; " + std::to_string(files.size()) + " files in"), std::string::npos) << run.err;
    if (rotation.front() == "--rotate-size") {
      for (size_t i = 0; i + 1 < files.size(); ++i) EXPECT_LT(fs::file_size(files[i]), 4096u + 100);
    }
  }
}

// The audio types the tool writes, as its help lists them: FLAC only where
// its libsndfile has the codec.
std::vector<std::string> AudioTypes() {
  const ToolRun help = RunTool({"record", "--help"});
  if (help.out.find("csv|wav|flac") != std::string::npos) return {"wav", "flac"};
  return {"wav"};
}

// 16-bit WAV and FLAC hold the raw counts bit for bit, at the rate in their
// header; each file says in its comment which sample it begins with.
TEST(ToolRecord, WavAndFlacKeepEveryCountExactly) {
  for (const std::string& type : AudioTypes()) {
    SCOPED_TRACE(type);
    const Folder folder;
    const ToolRun run =
        RunTool({"record", "--rate", "400", "--count", "600", "--dir", folder.path.string(), "--file-type",
                 type, "--rotate-seconds", "0.5", "--full-res", "--range", "16"},
                kCounter);
    ASSERT_TRUE(run.exit_code == 0 || ToldALoss(run)) << run.err;
    const auto files = folder.Files("." + type);
    ASSERT_GE(files.size(), 2u);
    uint64_t next_n = 0;
    int gaps = 0, shift = 0;
    for (const fs::path& path : files) {
      SF_INFO info{};
      SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
      ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
      EXPECT_EQ(info.samplerate, 400);
      EXPECT_EQ(info.channels, 3);
      const std::string comment = sf_get_string(file, SF_STR_COMMENT);
      // An audio file holds one unbroken run: a loss ends it, and the next
      // file says so in its comment.
      const auto gap = comment.find("after a gap: ");
      if (gap != std::string::npos) {
        unsigned long long lost = 0, from = 0, to = 0;
        ASSERT_EQ(std::sscanf(comment.c_str() + gap, "after a gap: %llu samples lost, n %llu to %llu", &lost,
                              &from, &to),
                  3)
            << comment;
        EXPECT_EQ(from, next_n);
        next_n += lost;
        ++gaps;
      }
      EXPECT_NE(comment.find("first sample: n " + std::to_string(next_n) + ","), std::string::npos)
          << comment;
      std::vector<short> frames(static_cast<size_t>(info.frames) * 3);
      EXPECT_EQ(sf_readf_short(file, frames.data(), info.frames), info.frames);
      sf_close(file);
      // Full resolution at 16 g: 13 bits, so the counter wraps at 4096.
      const auto counter_x = [](uint64_t n) { return static_cast<int>((n + 1 + 4096) % 8192) - 4096; };
      if (gap != std::string::npos && !frames.empty())
        shift = CounterShift(frames[0], counter_x(next_n), 8192);
      EXPECT_LE(std::abs(shift), gaps);
      for (size_t i = 0; i < frames.size(); i += 3, ++next_n) {
        const int x = counter_x(next_n + shift);
        ASSERT_EQ(frames[i], x) << next_n;
        ASSERT_EQ(frames[i + 1], x == -4096 ? 4095 : -x);
        ASSERT_EQ(frames[i + 2], 256);
      }
    }
    EXPECT_EQ(next_n, 600u);  // written and told lost
  }
}

// Killed outright mid-file: every file finished before is whole; the one
// being written is left under its hidden temporary name.
TEST(ToolRecord, AKillMidFileLeavesTheEarlierFilesWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "the runner kills processes with SIGKILL";
#else
  const Folder folder;
  RunOptions kill;
  kill.interrupt_after_ms = 1300;
  kill.interrupt_signal = SIGKILL;
  const ToolRun run = RunTool(
      {"record", "--rate", "400", "--dir", folder.path.string(), "--rotate-seconds", "0.25"}, kCounter, kill);
  EXPECT_EQ(run.exit_code, 128 + SIGKILL);
  const auto files = folder.Files(".csv");
  EXPECT_GE(files.size(), 3u);
  ExpectOneUnbrokenRun(files);
#endif
}

// Its folder removed under it: the next file cannot be put in place, and
// the recorder ends with the cause (it once finished that file a second time,
// on a closed stream, and died of SIGSEGV).
TEST(ToolRecord, AFolderRemovedMidRunEndsWithTheCause) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps a folder with open files";
#else
  Folder folder;
  const fs::path gone = folder.path.string() + ".gone";
  bool removed = false;
  RunOptions remove;
  remove.interrupt_when = [&] {
    // Moved away at once (a removal could meet a file the recorder makes meanwhile): its path is gone.
    if (!removed && !folder.Files(".csv").empty()) {
      fs::rename(folder.path, gone);
      removed = true;
    }
    return false;
  };
  const ToolRun run = RunTool({"record", "--rate", "400", "--seconds", "5", "--dir", folder.path.string(),
                               "--rotate-seconds", "0.25"},
                              kCounter, remove);
  fs::remove_all(gone);
  ASSERT_TRUE(removed);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
#endif
}

// Only the seconds around an event are kept, those before it from a ring:
// a tap 0.6 s in, with 0.3 s before and 0.2 s after.
TEST(ToolRecord, AnEventsWindowHoldsTheSecondsBeforeIt) {
  const Folder folder;
  const ToolRun run = RunTool({"record", "--rate", "400", "--seconds", "1.2", "--dir", folder.path.string(),
                               "--on", "shock:1.8", "--before", "0.3", "--after", "0.2", "--range", "8"},
                              {"KESTRANE_SIM_TIMING=bus", "KESTRANE_SIM_MOTION=rest,tap:x@0.6"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto files = folder.Files(".csv");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.front().filename().string().rfind("gsensor-event-", 0), 0u);
  const CsvFile event = ReadCsv(files.front());
  ASSERT_TRUE(event.whole);
  const auto triggered = [](const Row& r) {
    return std::hypot(r.x, r.y, r.z) / 64 >= 1.8;
  };  // 64 counts per g at 8 g
  const auto first = std::find_if(event.rows.begin(), event.rows.end(), triggered);
  const auto last = std::find_if(event.rows.rbegin(), event.rows.rend(), triggered);
  ASSERT_NE(first, event.rows.end());
  EXPECT_NEAR(static_cast<double>(first - event.rows.begin()), 0.3 * 400, 2);
  EXPECT_NEAR(static_cast<double>(last - event.rows.rbegin()), 0.2 * 400, 2);
  for (size_t i = 1; i < event.rows.size(); ++i) ASSERT_EQ(event.rows[i].n, event.rows[i - 1].n + 1);
  EXPECT_NE(event.comments.at(2).find("event: shock 1.8 g, from 0.3"), std::string::npos)
      << event.comments.at(2);
  // What only its end tells closes the file: the trigger's peak, then the figures `shock` gives of it.
  ASSERT_GE(event.comments.size(), 2u);
  EXPECT_NE(event.comments.end()[-2].find("event: shock 1.8 g, peak 4."), std::string::npos)
      << event.comments.end()[-2];
  EXPECT_EQ(event.comments.back().rfind("shock: peak +", 0), 0u) << event.comments.back();
  EXPECT_NE(run.err.find("; 1 event; 1 file in"), std::string::npos) << run.err;
}

// An event in an audio file: its samples whole, its peak in the comment
// (which FLAC holds before its samples: the file is written anew at the end).
TEST(ToolRecord, AnAudioEventSaysItsPeakInItsComment) {
  for (const std::string& type : AudioTypes()) {
    SCOPED_TRACE(type);
    const Folder folder;
    const ToolRun run =
        RunTool({"record", "--rate", "400", "--seconds", "1.2", "--dir", folder.path.string(), "--on",
                 "shock:1.8", "--before", "0.3", "--after", "0.2", "--range", "8", "--file-type", type},
                {"KESTRANE_SIM_TIMING=bus", "KESTRANE_SIM_MOTION=rest,tap:x@0.6"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto files = folder.Files("." + type);
    ASSERT_EQ(files.size(), 1u);
    SF_INFO info{};
    SNDFILE* file = sf_open(files[0].string().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const std::string comment = sf_get_string(file, SF_STR_COMMENT);
    sf_close(file);
    EXPECT_NE(comment.find("event: shock 1.8 g, peak 4."), std::string::npos) << comment;
    EXPECT_NEAR(static_cast<double>(info.frames), 0.5 * 400, 10);
  }
}

// A long event is written as it goes, as the rotating files are: killed
// outright seconds into it, the recorder leaves its samples on disk (they
// once lived in memory until the event ended, up to an hour later).
TEST(ToolRecord, AKillDuringALongEventLeavesItsSamplesOnDisk) {
#ifdef _WIN32
  GTEST_SKIP() << "the runner kills processes with SIGKILL";
#else
  const Folder folder;
  RunOptions kill;
  kill.interrupt_after_ms = 3000;
  kill.interrupt_signal = SIGKILL;
  const ToolRun run = RunTool({"record", "--rate", "400", "--dir", folder.path.string(), "--on", "activity"},
                              {"KESTRANE_SIM_TIMING=bus", "KESTRANE_SIM_MOTION=rest,shake@0.5:60000"}, kill);
  EXPECT_EQ(run.exit_code, 128 + SIGKILL);
  std::vector<fs::path> parts;
  for (const auto& entry : fs::directory_iterator(folder.path)) parts.push_back(entry.path());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].filename().string().rfind(".gsensor-event-", 0), 0u) << parts[0];
  // A second of samples at the least, whatever the machine's load at the start.
  EXPECT_GT(ReadCsv(parts[0]).rows.size(), 400u);
#endif
}

TEST(ToolRecord, BadArgumentsAreRefusedWithCauseAndFix) {
  const Folder folder;
  const std::string dir = folder.path.string();
  const std::map<std::vector<std::string>, std::string> cases = {
      {{"--dir", dir + "/none"}, "no such folder; create it first"},
      {{"--dir", dir, "--rotate-size", "0"}, "a size in bytes, more than 0, optionally with K, M or G"},
      {{"--dir", dir, "--rotate-size", "10X"}, "a size in bytes"},
      {{"--dir", dir, "--rotate-seconds", "-1"}, "a time in seconds, more than 0"},
      {{"--dir", dir, "--on", "bump"}, "use activity, activity:G or shock:G"},
      {{"--dir", dir, "--on", "shock:0"}, "the level is in g, more than 0"},
      {{"--dir", dir, "--on", "shock"}, "use activity, activity:G or shock:G"},
      {{"--dir", dir, "--before", "1"}, "--before requires --on"},
      // A level the range never shows: the default +-2 g clips an axis at 2 g.
      {{"--dir", dir, "--on", "shock:3"},
       "--on 'shock:3': at --range 2 an axis reads at most 2 g, so it never fires; use --range 4, or a "
       "level up to 2"},
      {{"--dir", dir, "--on", "shock:20", "--range", "16"}, "no range reaches it; use a level up to 16"},
      {{"--dir", dir, "--on", "activity:5"}, "an axis moves at most 4 g, so it never fires; use --range 4"},
      {{"--dir", dir, "--file-type", "mp3"}, "use csv"},
  };
  for (const auto& [extra, expected] : cases) {
    std::vector<std::string> args = {"record", "--rate", "400", "--count", "10"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exit_code, 2) << extra.back() << ": " << run.err;
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
  }
  const ToolRun run =
      RunTool({"record", "--rate", "12.5", "--count", "10", "--dir", dir, "--file-type", "wav"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("use --rate 25 or faster, or --file-type csv"), std::string::npos) << run.err;
  EXPECT_TRUE(folder.Files(".csv").empty());
}

// The recorder's shock events in the field's terms: drops of 0.3, 0.75 and
// 1.2 m give their heights within a centimetre, a 10 g, 11 ms half-sine its
// velocity change, length and equivalent half-sine, and one past the range
// is said to be clipped (its figures a lower bound). Each file ends with the
// figures `shock` gives of it, and with --srs its spectrum lies beside it. A
// loaded machine (two cores, sanitized, Wine) may not drain the FIFO at 800 Hz
// in time: an event with a gap is then told so, and its figures are not
// judged, nor those of one whose window a gap before it cut short.
TEST(ToolShock, RecordedDropsAndHalfSinesInTheFieldsTerms) {
  const Folder folder;
  const ToolRun recorded =
      RunTool({"record", "--rate", "800", "--range", "16", "--seconds", "10.5", "--dir", folder.path.string(),
               "--on", "shock:3", "--before", "0.7", "--after", "0.3", "--srs"},
              {"KESTRANE_SIM_TIMING=bus",
               "KESTRANE_SIM_MOTION=rest,drop@1:0.3,drop@3.5:0.75,drop@6:1.2,halfsine:x@8.5:10:11,halfsine:y@"
               "9.8:25:11"});
  const bool lost = recorded.exit_code == 1 && recorded.err.find(" lost;") != std::string::npos;
  ASSERT_TRUE(recorded.exit_code == 0 || lost) << recorded.err;
  std::vector<fs::path> files, spectra;
  for (const fs::path& file : folder.Files(".csv"))
    (file.string().ends_with(".srs.csv") ? spectra : files).push_back(file);
  ASSERT_EQ(files.size(), 5u) << recorded.err;
  ASSERT_EQ(spectra.size(), 5u) << recorded.err;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(spectra[i].stem().stem(), files[i].stem());
    const ToolRun summary = RunTool({"shock", files[i].string()});
    const ToolRun spectrum = RunTool({"--format", "csv", "shock", "--srs", files[i].string()});
    ASSERT_EQ(summary.exit_code, 0) << summary.err;
    const std::string figures = summary.out.substr(files[i].string().size() + 2);  // past "FILE: "
    EXPECT_NE(Slurp(files[i]).find("# shock: " + figures.substr(0, figures.size() - 1)), std::string::npos)
        << figures;
    EXPECT_EQ(Slurp(spectra[i]), spectrum.out);
  }
  std::vector<std::string> args = {"--format", "json", "shock"};
  for (const auto& file : files) args.push_back(file.string());
  const ToolRun run = RunTool(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<json> events;
  for (const std::string& line : Lines(run.out)) events.push_back(json::parse(line));
  ASSERT_EQ(events.size(), 5u);
  for (size_t i = 0; i < events.size(); ++i) {
    if (!events[i]["gap"].get<bool>()) continue;
    EXPECT_TRUE(lost) << files[i];
    EXPECT_NE(run.err.find(files[i].string() + ": samples were lost in it"), std::string::npos) << run.err;
  }
  // Samples lost just before an event leave it a shorter window before its
  // trigger (its header says how long), which may not hold the fall.
  const auto before_s = [&](size_t i) {
    const auto comments = ReadCsv(files[i]).comments;
    double seconds = 0;
    for (const std::string& line : comments)
      std::sscanf(line.c_str(), "event: shock 3 g, from %lf s", &seconds);
    return seconds;
  };
  const auto judged = [&](size_t i) {
    return !events[i]["gap"].get<bool>() && (!lost || before_s(i) >= 0.69);
  };
  for (const auto& [i, height] : {std::pair{0, 0.3}, std::pair{1, 0.75}, std::pair{2, 1.2}}) {
    SCOPED_TRACE(height);
    if (!judged(i)) continue;
    ASSERT_TRUE(events[i]["drop_height_m"].is_number()) << events[i].dump() << " " << before_s(i);
    EXPECT_EQ(events[i]["axis"], "z");
    EXPECT_NEAR(events[i]["drop_height_m"].get<double>(), height, 0.01);
    EXPECT_FALSE(events[i]["clipped"].get<bool>());
  }
  if (const json& half_sine = events[3]; judged(3)) {
    EXPECT_EQ(half_sine["axis"], "x");
    EXPECT_TRUE(half_sine["drop_height_m"].is_null());
    EXPECT_NEAR(half_sine["delta_v_m_s"].get<double>() / (2 * 10 * 9.80665 * 0.011 / 3.14159265), 1, 0.03);
    EXPECT_NEAR(half_sine["duration_ms"].get<double>(), 11, 1.25);  // within a sample
    EXPECT_NEAR(half_sine["half_sine_g"].get<double>(), 10, 0.5);
    EXPECT_NEAR(half_sine["half_sine_ms"].get<double>(), 11, 0.55);
  }
  if (judged(4)) {
    EXPECT_TRUE(events[4]["clipped"].get<bool>());
    EXPECT_LE(events[4]["peak_g"].get<double>(), 16);  // what was read, not a curve through a flat top
    EXPECT_NE(run.err.find(files[4].string() + ": clipped at the range's full scale"), std::string::npos)
        << run.err;
  }

  const ToolRun srs = RunTool({"--format", "csv", "shock", "--srs", files[3].string()});
  ASSERT_EQ(srs.exit_code, 0) << srs.err;
  const auto rows = Lines(srs.out);
  ASSERT_GT(rows.size(), 12u * 6);
  EXPECT_EQ(rows[0], "frequency_hz,srs_pos_g,srs_neg_g,pvss_pos_m_s,pvss_neg_m_s");
  EXPECT_NE(srs.err.find("trustworthy to 80 Hz"), std::string::npos) << srs.err;
}

// Samples lost inside an event are not passed over in silence: the figures
// are of those before the gap, and it says so.
TEST(ToolShock, AGapInAnEventIsTold) {
  const Folder folder;
  const std::string path = (folder.path / "gsensor-event-x.csv").string();
  std::ofstream file(path);
  file << "# kestrane-gsensor record: 800 Hz (the part's clock: 800.000 Hz), +-16 g, full resolution, "
          "0.00390625 g per count\n# first sample: n 0, 2027-01-01T00:00:00.000000Z\nn,t,utc,x,y,z\n";
  for (int n = 0; n < 40; ++n)
    file << n << ",0,2027-01-01T00:00:00.000000Z,0,0," << (n == 20 ? 2560 : 256) << "\n";
  file << "# gap: 12 samples lost, n 40 to 51\n52,0,2027-01-01T00:00:00.000000Z,0,0,256\n";
  file.close();
  const ToolRun run = RunTool({"--format", "json", "shock", path});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json event = json::parse(run.out);
  EXPECT_TRUE(event["gap"].get<bool>());
  EXPECT_NEAR(event["peak_g"].get<double>(), 9, 0.01);  // 2560 counts less the 256 at rest, 256 a g
  EXPECT_NE(run.err.find(path + ": samples were lost in it"), std::string::npos) << run.err;
}

TEST(ToolShock, BadInputIsRefusedWithItsCause) {
  const Folder folder;
  const std::string stranger = (folder.path / "notes.csv").string();
  std::ofstream(stranger) << "time,x\n0,1\n";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string said;
  } cases[] = {
      {{"shock", stranger}, 1, "no recorder's header on its first line"},
      {{"shock", (folder.path / "none.csv").string()}, 1, "cannot read"},
      {{"shock", "--srs", stranger, stranger}, 2, "--srs takes one file"},
      {{"shock", "--damping", "1.5", stranger}, 2, "--damping takes a ratio above 0 and below 1"},
      {{"shock"}, 2, "FILE is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}
