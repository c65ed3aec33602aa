// SPDX-License-Identifier: MIT
// Results on standard output as text for people, CSV for spreadsheets and
// plots, or JSON for programs. Nothing but results goes there.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::tool {

enum class Format { kText, kCsv, kJson };

inline const std::string kStandardOutput = "standard output";

using Record = nlohmann::ordered_json;  // one object; its keys are the CSV columns

// "0x2D".
std::string Hex(uint8_t value);

// printf into a string as long as it takes.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One record: JSON object, CSV header and row, or `text`, its text line(s).
void PrintRecord(std::ostream& out, Format format, const Record& record, const std::string& text);

// Records as a JSON array, or CSV with one header line.
void PrintRecords(std::ostream& out, Format format, const std::vector<Record>& records);

// A table of typed rows: `record` gives a row's JSON object and CSV columns,
// `text` its text line.
// Whether a text table starts with a row of its columns' names.
enum class TextTable { kBare, kHeaded };

// The names of a text table's columns: each record key set to end where its
// field ends in `line`, the table's first row.
std::string TextHeader(const Record& record, const std::string& line);

template <typename Row>
void PrintRows(std::ostream& out, Format format, std::span<const Row> rows,
               const std::function<Record(const Row&)>& record,
               const std::function<std::string(const Row&)>& text, TextTable table = TextTable::kBare) {
  if (format == Format::kText) {
    if (table == TextTable::kHeaded && !rows.empty())
      out << TextHeader(record(rows[0]), text(rows[0])) << '\n';
    for (const Row& row : rows) out << text(row) << '\n';
    return;
  }
  std::vector<Record> records;
  records.reserve(rows.size());
  for (const Row& row : rows) records.push_back(record(row));
  PrintRecords(out, format, records);
}

// Throws DeviceError when `out`, named `name` for the user, could not take
// what was written to it (a full disk, a file it cannot hold): results that
// never arrived are not a success. A reader that closed the pipe is
// OutputClosed.
void CheckWritten(std::ostream& out, const std::string& name = kStandardOutput);

// "cannot write 'x.csv': No such file or directory": a file that would not
// open, with the cause errno gives.
std::string CannotWrite(const std::string& path);

// Lines printed and flushed one at a time: JSON Lines, CSV with one header
// line, or text.
class LinePrinter {
 public:
  LinePrinter(std::ostream& out, Format format, std::string name);
  void PrintRecord(const Record& record);
  void PrintText(const std::string& line);
  Format GetFormat() const { return format_; }

 private:
  std::ostream& out_;
  std::string name_;
  Format format_;
  bool header_done_ = false;
};

// A stream of typed rows, each printed and flushed as it comes: `record`
// gives a row's JSON object and CSV columns, `text` its text line.
template <typename Row>
class RowPrinter {
 public:
  RowPrinter(std::ostream& out, Format format, std::function<Record(const Row&)> record,
             std::function<std::string(const Row&)> text, std::string name = kStandardOutput,
             TextTable table = TextTable::kBare)
      : lines_(out, format, std::move(name)),
        record_(std::move(record)),
        text_(std::move(text)),
        headed_(table == TextTable::kHeaded) {}
  void Print(const Row& row) {
    if (lines_.GetFormat() == Format::kText) {
      const std::string line = text_(row);
      if (std::exchange(headed_, false)) lines_.PrintText(TextHeader(record_(row), line));
      lines_.PrintText(line);
    } else {
      lines_.PrintRecord(record_(row));
    }
  }

 private:
  LinePrinter lines_;
  std::function<Record(const Row&)> record_;
  std::function<std::string(const Row&)> text_;
  bool headed_;  // until the header is printed
};

}  // namespace kestrane::tool
