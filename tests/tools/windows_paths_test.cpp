// SPDX-License-Identifier: MIT
// Windows only: a folder outside the ANSI code page reaches the tool and its
// files whole (its manifest makes UTF-8 its code page), and info names the
// driver it bound by full path.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

TEST(ToolOnWindows, AFolderOutsideTheAnsiCodePageIsWrittenWhole) {
  // "Данные": data, in Cyrillic, which code page 1252 turns into "??????".
  const fs::path folder =
      fs::temp_directory_path() / fs::path(u8"\u0414\u0430\u043d\u043d\u044b\u0435-kestrane");
  fs::remove_all(folder);
  fs::create_directories(folder);
  ToolRun run = RunTool({"capture", "--rate", "100", "--count", "5", "--output", Utf8(folder / "a.csv")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::exists(folder / "a.csv"));
  run = RunTool({"record", "--rate", "100", "--count", "50", "--dir", Utf8(folder)});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  int recorded = 0;
  for (const auto& entry : fs::directory_iterator(folder)) recorded += entry.path().extension() == ".csv";
  EXPECT_GE(recorded, 2) << "the capture's file and the recorder's";
  run = RunTool({"save", Utf8(folder / "setup.json")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::exists(folder / "setup.json"));
  fs::remove_all(folder);
}

TEST(ToolOnWindows, InfoNamesTheBoundDriverByFullPath) {
  const ToolRun run = RunTool({"--format", "json", "info"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json info = json::parse(run.out);
  const std::string file = info["driver_file"];
  EXPECT_EQ(file.substr(1, 2), ":\\") << file;
  EXPECT_EQ(file.substr(file.size() - 14), "\\inpoutx64.dll") << file;
  EXPECT_EQ(info["driver_third_party"], false);
}

}  // namespace
