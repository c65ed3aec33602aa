// SPDX-License-Identifier: MIT
// The events kept for the broker: across a restart, within their bound,
// past a line a crash tore, and over a file that is not theirs.
#include "event_journal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using kestrane::fleet::EventJournal;

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kestrane-journal-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::unique_ptr<EventJournal> Open(size_t most = 100) {
    std::string why;
    auto journal = EventJournal::Open(folder_.string(), most, &why);
    EXPECT_TRUE(journal) << why;
    return journal;
  }
  // What a writer thread would do now.
  static void WriteOwed(EventJournal& journal, bool force = false) {
    std::string why;
    while (const auto step = journal.TakeDiskStep(0, force)) {
      ASSERT_TRUE(journal.Write(*step, &why)) << why;
      journal.Written(*step);
      if (force) break;
    }
  }
  fs::path folder_;
};

std::vector<uint64_t> Seqs(const EventJournal& journal) {
  std::vector<uint64_t> seqs;
  for (const auto& entry : journal.Pending()) seqs.push_back(entry.seq);
  return seqs;
}

TEST_F(Journal, WhatTheBrokerHasNotAcknowledgedSurvivesARestartAndNumbersGoOn) {
  {
    auto journal = Open();
    for (int i = 0; i < 4; ++i) journal->Append({{"kind", "tap"}, {"n", i}}, false);
    // Not to be sent before it is on disk: a crash would hand its number out again.
    EXPECT_FALSE(journal->Pending().back().on_disk);
    WriteOwed(*journal);
    EXPECT_TRUE(journal->Pending().back().on_disk);
    journal->Acknowledge(1);
    journal->Acknowledge(3);
    // Not yet shed from the file: a crash now sends 1 and 3 again, which is
    // what at-least-once allows; it never loses 2 or 4.
  }
  {
    auto journal = Open();
    EXPECT_EQ(Seqs(*journal), (std::vector<uint64_t>{1, 2, 3, 4}));
    journal->Acknowledge(1);
    journal->Acknowledge(3);
    WriteOwed(*journal, true);
  }
  auto journal = Open();
  EXPECT_EQ(Seqs(*journal), (std::vector<uint64_t>{2, 4}));
  EXPECT_EQ(journal->Pending().back().event["n"], 3);
  EXPECT_EQ(journal->Append({{"kind", "tap"}}, false).seq, 5u);
}

TEST_F(Journal, AllAcknowledgedLeavesTheNumbersWhereTheyWere) {
  {
    auto journal = Open();
    for (int i = 0; i < 3; ++i) journal->Append({{"kind", "tap"}}, false);
    WriteOwed(*journal);
    for (uint64_t seq = 1; seq <= 3; ++seq) journal->Acknowledge(seq);
    const auto step = journal->TakeDiskStep(0, false);  // nothing waits: shed at once
    ASSERT_TRUE(step && step->replace);
    std::string why;
    ASSERT_TRUE(journal->Write(*step, &why)) << why;
  }
  auto journal = Open();
  EXPECT_TRUE(journal->Pending().empty());
  EXPECT_EQ(journal->Append({{"kind", "tap"}}, false).seq, 4u);
}

TEST_F(Journal, PastItsBoundTheOldestAreDroppedAndCounted) {
  {
    auto journal = Open(3);
    for (int i = 0; i < 5; ++i) journal->Append({{"kind", "tap"}}, false);
    WriteOwed(*journal, true);
    EXPECT_EQ(Seqs(*journal), (std::vector<uint64_t>{3, 4, 5}));
    EXPECT_EQ(journal->Dropped(), 2u);
  }
  auto journal = Open(3);
  EXPECT_EQ(Seqs(*journal), (std::vector<uint64_t>{3, 4, 5}));
  EXPECT_EQ(journal->Dropped(), 2u);
}

TEST_F(Journal, ALineTornByACrashIsCountedAndTheRestKept) {
  {
    auto journal = Open();
    journal->Append({{"kind", "tap"}}, false);
    journal->Append({{"kind", "freefall"}}, false);
    WriteOwed(*journal);
  }
  std::ofstream(folder_ / EventJournal::kFileName, std::ios::app) << "{\"kind\":\"ta";
  auto journal = Open();
  EXPECT_EQ(Seqs(*journal), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(journal->Unreadable(), 1u);
}

// A file that is no journal of ours, or whose header a hand or another
// program left in the wrong shape: refused with the file as it was, never
// overwritten, never a throw that ends the daemon.
TEST_F(Journal, AFileThatIsNoJournalIsRefusedAndLeftAsItWas) {
  const std::string kHeaders[] = {
      "my notes",
      R"({"kestrane_gsensor_mqtt_journal":"1"})",
      R"({"kestrane_gsensor_mqtt_journal":1,"next_seq":"7"})",
      R"({"kestrane_gsensor_mqtt_journal":1,"next_seq":-3})",
      R"({"kestrane_gsensor_mqtt_journal":1,"dropped":1.5})",
      R"({"kestrane_gsensor_mqtt_journal":1,"next_seq":18446744073709551615})",
      R"([1,2])",
  };
  for (const std::string& header : kHeaders) {
    SCOPED_TRACE(header);
    std::ofstream(folder_ / EventJournal::kFileName, std::ios::trunc) << header << "\n";
    std::string why;
    EXPECT_FALSE(EventJournal::Open(folder_.string(), 10, &why));
    EXPECT_NE(why.find("move it away"), std::string::npos) << why;
    std::ifstream in(folder_ / EventJournal::kFileName);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, header);
  }
}

// Lines out of order, numbered 0 (the first is 1) or past what a JSON
// reader holds, are not events of ours: counted, and the numbers go on past
// the good ones.
TEST_F(Journal, EventsOutOfOrderOrOutOfRangeAreCountedNotKept) {
  std::ofstream(folder_ / EventJournal::kFileName) << R"({"kestrane_gsensor_mqtt_journal":1,"next_seq":5}
{"seq":0,"kind":"tap"}
{"seq":2,"kind":"tap"}
{"seq":2,"kind":"tap"}
{"seq":1,"kind":"tap"}
{"seq":"3","kind":"tap"}
{"seq":9007199254740993,"kind":"tap"}
{"seq":4,"kind":"freefall"}
)";
  auto journal = Open();
  EXPECT_EQ(Seqs(*journal), (std::vector<uint64_t>{2, 4}));
  EXPECT_EQ(journal->Unreadable(), 5u);
  EXPECT_EQ(journal->Append({{"kind", "tap"}}, false).seq, 5u);
}

// A smaller --mqtt-queue-events than the last run's keeps the newest.
TEST_F(Journal, ASmallerBoundAtTheNextStartDropsTheOldestAndCountsThem) {
  {
    auto journal = Open(10);
    for (int i = 0; i < 5; ++i) journal->Append({{"kind", "tap"}}, false);
    WriteOwed(*journal);
  }
  auto journal = Open(2);
  EXPECT_EQ(Seqs(*journal), (std::vector<uint64_t>{4, 5}));
  EXPECT_EQ(journal->Dropped(), 3u);
}

}  // namespace

// The journal's folder is the daemon's alone (0700), and its new file is made
// anew: a link planted at its name is removed, never written through.
TEST_F(Journal, ALinkPlantedAtTheNewFileIsNotFollowed) {
  const fs::path queue = folder_ / "queue";
  const fs::path target = folder_ / "target";
  std::ofstream(target) << "someone else's\n";
  fs::create_directories(queue);
  fs::permissions(queue, fs::perms(0755));
  fs::create_symlink(target, queue / (std::string(EventJournal::kFileName) + ".new"));
  std::string why;
  auto journal = EventJournal::Open(queue.string(), 100, &why);
  ASSERT_TRUE(journal) << why;
  journal->Append({{"kind", "tap"}}, false);
  WriteOwed(*journal, true);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's\n");
  EXPECT_EQ(fs::status(queue).permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_FALSE(fs::is_symlink(queue / EventJournal::kFileName));
}

// A folder made for it is made 0700 from the start.
TEST_F(Journal, AFolderMadeForItIsTheDaemonsAlone) {
  const fs::path queue = folder_ / "a" / "queue";
  std::string why;
  ASSERT_TRUE(EventJournal::Open(queue.string(), 100, &why)) << why;
  EXPECT_EQ(fs::status(queue).permissions() & fs::perms::all, fs::perms(0700));
}
