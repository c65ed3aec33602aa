// SPDX-License-Identifier: MIT
// Paths as the tool's own text, UTF-8 on every platform. std::filesystem
// takes a std::string in the ANSI code page on Windows (libstdc++), which the
// program's UTF-8 code page does not change: a folder named in Cyrillic was
// "no such folder" to it.
#pragma once

#include <filesystem>
#include <string>

namespace kestrane::tool {

inline std::filesystem::path PathOf(const std::string& text) {
  return std::u8string(text.begin(), text.end());
}

inline std::string TextOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace kestrane::tool
