// SPDX-License-Identifier: MIT
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "arguments.h"
#include "failure.h"

namespace kestrane::tool {

std::string Hex(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string Printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

void CheckWritten(std::ostream& out, const std::string& name) {
  errno = 0;
  out.flush();
  if (out) return;
  if (errno == EPIPE) throw OutputClosed("the reader of " + name + " has gone");
  throw DeviceError("cannot write the results to " + name +
                    (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
}

std::string CannotWrite(const std::string& path) {
  const int cause = errno;
  return "cannot write " + Quoted(path) +
         (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string());
}

namespace {

std::string CsvField(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "";
  if (!value.is_string()) return value.dump();
  std::string text = value.get<std::string>();
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

void PrintCsvHeader(std::ostream& out, const Record& record) {
  std::string line;
  for (const auto& [key, value] : record.items()) line += (line.empty() ? "" : ",") + key;
  out << line << '\n';
}

void PrintCsvRow(std::ostream& out, const Record& record) {
  std::string line;
  bool first = true;
  for (const auto& [key, value] : record.items()) {
    line += (first ? "" : ",") + CsvField(value);
    first = false;
  }
  out << line << '\n';
}

}  // namespace

std::string TextHeader(const Record& record, const std::string& line) {
  std::vector<size_t> ends;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) ends.push_back(i + 1);
  }
  std::string header;
  size_t field = 0;
  for (const auto& [key, value] : record.items()) {
    // A name wider than its column moves right, one space after the last.
    const size_t least = header.empty() ? 0 : header.size() + 1;
    const size_t end = field < ends.size() ? ends[field] : least + key.size();
    header.append(std::max(least, end >= key.size() ? end - key.size() : 0) - header.size(), ' ').append(key);
    ++field;
  }
  return header;
}

void PrintRecord(std::ostream& out, Format format, const Record& record, const std::string& text) {
  switch (format) {
    case Format::kJson:
      out << record.dump(2) << '\n';
      break;
    case Format::kCsv:
      PrintCsvHeader(out, record);
      PrintCsvRow(out, record);
      break;
    case Format::kText:
      out << text << '\n';
      break;
  }
}

void PrintRecords(std::ostream& out, Format format, const std::vector<Record>& records) {
  if (format == Format::kJson) {
    out << Record(records).dump(2) << '\n';
    return;
  }
  if (!records.empty()) PrintCsvHeader(out, records.front());
  for (const auto& record : records) PrintCsvRow(out, record);
}

LinePrinter::LinePrinter(std::ostream& out, Format format, std::string name)
    : out_(out), name_(std::move(name)), format_(format) {}

void LinePrinter::PrintRecord(const Record& record) {
  if (format_ == Format::kJson) {
    out_ << record.dump() << '\n';
  } else {
    if (!header_done_) PrintCsvHeader(out_, record);
    header_done_ = true;
    PrintCsvRow(out_, record);
  }
  CheckWritten(out_, name_);
}

void LinePrinter::PrintText(const std::string& line) {
  out_ << line << '\n';
  CheckWritten(out_, name_);
}

}  // namespace kestrane::tool
