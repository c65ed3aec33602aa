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

inline const std::string kStandardOutput = "standard output";

using Record = nlohmann::ordered_json;  // one object; its keys are the CSV columns
using TextLine = std::function<std::string(const Record&)>;

// "0x2D".
std::string Hex(uint8_t value);

// printf into a string as long as it takes.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One record: JSON object, CSV header and row, or the text line(s).
void PrintRecord(std::ostream& out, Format format, const Record& record, const TextLine& text);

// A table: JSON array, CSV header and rows, or one text line per record.
void PrintTable(std::ostream& out, Format format, const std::vector<Record>& records, const TextLine& text);

// A table of typed rows: `record` gives a row's JSON object and CSV columns,
// `text` its text line.
template <typename Row>
void PrintRows(std::ostream& out, Format format, const Row* rows, size_t count,
               const std::function<Record(const Row&)>& record,
               const std::function<std::string(const Row&)>& text) {
  if (format == Format::kText) {
    for (size_t i = 0; i < count; ++i) out << text(rows[i]) << '\n';
    return;
  }
  std::vector<Record> records;
  records.reserve(count);
  for (size_t i = 0; i < count; ++i) records.push_back(record(rows[i]));
  PrintTable(out, format, records, nullptr);
}

// Throws DeviceError when `out`, named `name` for the user, could not take
// what was written to it (a full disk, a file it cannot hold): results that
// never arrived are not a success. A reader that closed the pipe is
// OutputClosed.
void CheckWritten(std::ostream& out, const std::string& name = kStandardOutput);

// "cannot write 'x.csv': No such file or directory": a file that would not
// open, with the cause errno gives.
std::string CannotWrite(const std::string& path);

// A stream of records, printed and flushed one at a time: JSON Lines, CSV with
// one header line, or text lines.
class StreamPrinter {
 public:
  StreamPrinter(std::ostream& out, Format format, TextLine text, std::string name = kStandardOutput);
  void Print(const Record& record);

 private:
  std::ostream& out_;
  std::string name_;
  Format format_;
  TextLine text_;
  bool header_done_ = false;
};

}  // namespace kestrane::tool
