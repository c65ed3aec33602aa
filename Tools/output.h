// SPDX-License-Identifier: MIT
// Results on standard output as text for people, CSV for spreadsheets and
// plots, or JSON for programs. Nothing but results goes there.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace kestrane::tool {

enum class Format { kText, kCsv, kJson };

using Record = nlohmann::ordered_json;  // one object; its keys are the CSV columns
using TextLine = std::function<std::string(const Record&)>;

// "0x2D".
std::string Hex(uint8_t value);

// One record: JSON object, CSV header and row, or the text line(s).
void PrintRecord(std::ostream& out, Format format, const Record& record, const TextLine& text);

// A table: JSON array, CSV header and rows, or one text line per record.
void PrintTable(std::ostream& out, Format format, const std::vector<Record>& records, const TextLine& text);

// Throws DeviceError when `out` could not take what was written to it (a full
// disk, a closed pipe): results that never arrived are not a success.
void CheckWritten(std::ostream& out);

// A stream of records, printed and flushed one at a time: JSON Lines, CSV with
// one header line, or text lines.
class StreamPrinter {
 public:
  StreamPrinter(std::ostream& out, Format format, TextLine text);
  void Print(const Record& record);

 private:
  std::ostream& out_;
  Format format_;
  TextLine text_;
  bool header_done_ = false;
};

}  // namespace kestrane::tool
