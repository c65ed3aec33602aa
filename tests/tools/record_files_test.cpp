// SPDX-License-Identifier: MIT
// The recorder's files never take the place of another's: a name is made
// anew (a link planted at it is not followed), and a name another recorder
// took meanwhile is left to it.
#include "record_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using kestrane::tool::FileHeader;
using kestrane::tool::FileType;
using kestrane::tool::OpenRecordFile;

namespace {

struct RecordFilesTest : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("kestrane-files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string Text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir;
  const FileHeader header{.nominal_hz = 100, .first_utc_s = 0};
  const std::string name = "t-19700101T000000.000Z.csv";  // what the header's time names
};

TEST_F(RecordFilesTest, ANameTakenMeanwhileIsLeftToItsOwner) {
  for (const FileType type : {FileType::kCsv, FileType::kWav}) {
    const std::string ext = type == FileType::kCsv ? ".csv" : ".wav";
    const fs::path theirs = dir / ("t-19700101T000000.000Z" + ext);
    auto file = OpenRecordFile(type, dir.string(), "t-", header);
    ASSERT_EQ(file->Path(), theirs.string());
    std::ofstream(theirs) << "theirs\n";  // another recorder finished first
    file->Finish();
    EXPECT_EQ(Text(theirs), "theirs\n");
    EXPECT_EQ(file->Path(), (dir / ("t-19700101T000000.000Z-2" + ext)).string());
    EXPECT_TRUE(fs::exists(file->Path()));
  }
}

TEST_F(RecordFilesTest, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
  const fs::path target = dir / "target";
  fs::create_symlink(target, dir / ("." + name + ".part"));
  auto file = OpenRecordFile(FileType::kCsv, dir.string(), "t-", header);
  file->Finish();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(file->Path(), (dir / "t-19700101T000000.000Z-2.csv").string());
  EXPECT_NE(Text(file->Path()).find("n,t,utc,x,y,z"), std::string::npos);
}

}  // namespace
