// SPDX-License-Identifier: MIT
#include "snapshot.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

#include "adxl345.h"
#include "arguments.h"
#include "catalogue.h"
#include "decode.h"
#include "device.h"
#include "failure.h"
#include "utf8_path.h"

namespace kestrane::tool {

using namespace kestrane::adxl345;

namespace {

// Moves register values between the sensor, a text form and an in-memory map from address to
// value. Saving reads the sensor into the map and prints it; loading reads a size-limited file
// whole and parses it, so that a bad line is refused before any register is touched. Restoring
// takes an already parsed map and writes it in a set order, with the sensor in standby. Diff loads
// two maps, each from a file or the live sensor, and reports the registers whose values or
// presence differ.
const std::string kHeading = "kestrane-gsensor registers";

// The lookup is dereferenced unchecked, so `reg` must be in the register table.
std::string NameOf(uint8_t reg) { return std::string(Find(reg)->name); }

// Stripping '\r' lets files with CRLF line ends parse; text of blanks alone gives an empty string.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Registers are written in address order, but INT_ENABLE after the functions
// it reports on and POWER_CTL last, as the datasheet recommends.
std::vector<uint8_t> WriteOrder(const Snapshot& snapshot) {
  std::vector<uint8_t> order;
  for (const auto& [reg, value] : snapshot) {
    if (reg != kRegIntEnable && reg != kRegPowerCtl) order.push_back(reg);
  }
  // A snapshot may hold only some registers, so these two are added only when it has them.
  for (const uint8_t late : {kRegIntEnable, kRegPowerCtl}) {
    if (snapshot.count(late) > 0) order.push_back(late);
  }
  return order;
}

// A snapshot of every register is about 2 KB; a file much larger, or one
// that is not a plain file (a FIFO, /dev/zero), is no snapshot, and reading
// it would not end.
constexpr std::uintmax_t kMostSnapshotBytes = 64 * 1024;
// Applies to the raw line, its comment included.
constexpr size_t kLongestLine = 4096;

Snapshot Load(const std::string& file) {
  if (file == kSensorItself) return ReadSnapshot();
  return LoadSnapshotFile(file);
}

}  // namespace

Snapshot LoadSnapshotFile(const std::string& file) {
  std::error_code error;
  const auto status = std::filesystem::status(PathOf(file), error);
  if (error) throw UsageError("cannot read " + Quoted(file) + ": " + error.message());
  if (!std::filesystem::is_regular_file(status))
    throw UsageError(Quoted(file) + " is not a regular file; a snapshot is a file that 'save' wrote");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw UsageError("cannot read " + Quoted(file));
  // One byte more than the limit is asked for: a count of 65537 means too large, while a file of
  // exactly 65536 bytes still passes. A shorter file ends the read early, and gcount gives its
  // true length.
  std::string text(kMostSnapshotBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMostSnapshotBytes) {
    throw UsageError(Quoted(file) + " is larger than " + std::to_string(kMostSnapshotBytes / 1024) +
                     " KB: not a register snapshot; nothing written");
  }
  std::istringstream lines(text);
  return ParseSnapshot(lines, file);
}

Snapshot ReadSnapshot() {
  Snapshot snapshot;
  for (const Register& reg : kRegisters) {
    if (Writable(reg.address)) snapshot[reg.address] = ReadRegister(reg.address);
  }
  return snapshot;
}

// Blank and comment lines are skipped but still counted, so the line number in an error matches
// what an editor shows. Registers may be missing: a heading with nothing after it gives an empty
// snapshot.
Snapshot ParseSnapshot(std::istream& in, const std::string& name) {
  Snapshot snapshot;
  std::string line;
  int number = 0;
  // Must always throw: the code after each call relies on it not returning, as where `address` is
  // dereferenced once the unknown names are refused.
  auto refuse = [&](const std::string& why) {
    throw UsageError(Quoted(name) + " line " + std::to_string(number) + ": " + why + "; nothing written");
  };
  bool headed = false;
  while (std::getline(in, line)) {
    ++number;
    if (line.size() > kLongestLine) refuse("longer than " + std::to_string(kLongestLine) + " characters");
    // Without a '#', find gives npos and substr keeps the whole line.
    const std::string text = Trimmed(line.substr(0, line.find('#')));
    if (text.empty()) continue;
    if (!headed) {
      // The space belongs to the match, so a heading without a version is refused here and the
      // substr below starts at the version. The version is compared as text: "01" is not 1.
      if (text.rfind(kHeading + " ", 0) != 0)
        refuse("not a register snapshot (it starts '" + kHeading + " 1')");
      const std::string version = text.substr(kHeading.size() + 1);
      if (version != std::to_string(kSnapshotVersion)) {
        refuse("a snapshot of version " + Quoted(version) + "; this program reads version " +
               std::to_string(kSnapshotVersion));
      }
      headed = true;
      continue;
    }
    std::istringstream fields(text);
    std::string register_name, value_text, extra;
    // The third field is there to catch surplus: "THRESH_TAP 0x30 5" fills `extra` and is refused,
    // while a name alone leaves `value_text` empty.
    fields >> register_name >> value_text >> extra;
    if (value_text.empty() || !extra.empty()) refuse("expected a register name and a value");
    const auto address = catalogue::AddressForName(register_name);
    if (!address) refuse("unknown register " + Quoted(register_name));
    if (!Writable(*address)) refuse(NameOf(*address) + " cannot be written");
    if (snapshot.count(*address) > 0) refuse(NameOf(*address) + " is given twice");
    try {
      // ParseByte knows nothing of the file, so its error is caught and thrown again with the
      // file's name and line.
      snapshot[*address] = ParseByte(value_text, "value");
    } catch (const UsageError& error) {
      refuse(error.what());
    }
  }
  // Reached without a heading only when every line was blank or a comment.
  if (!headed) throw UsageError(Quoted(name) + " is empty: not a register snapshot; nothing written");
  return snapshot;
}

void WriteSnapshot(std::ostream& out, const Snapshot& snapshot) {
  out << kHeading << ' ' << kSnapshotVersion << '\n';
  for (const auto& [reg, value] : snapshot) {
    std::string line = NameOf(reg);
    // Pads the name to a column. Names must stay under 14 characters: a longer one would be cut,
    // and one of exactly 14 would run into the value, which ParseSnapshot splits off at white
    // space.
    line.resize(14, ' ');
    line += Hex(value);
    const std::string decoded = DecodeRegister(reg, value);
    // Behind the '#', the decoded text is for people only; ParseSnapshot drops it.
    if (!decoded.empty()) line += "  # " + decoded;
    out << line << '\n';
  }
}

void RunSave(const std::string& file) {
  // Read before the file is opened, since opening truncates it: a failed sensor read leaves an
  // earlier snapshot intact.
  const Snapshot snapshot = ReadSnapshot();
  if (file == kSensorItself) {
    WriteSnapshot(std::cout, snapshot);
    return;
  }
  std::ofstream out(file, std::ios::out | std::ios::trunc);
  if (!out) throw DeviceError(CannotWrite(file));
  WriteSnapshot(out, snapshot);
  // Closing flushes what is still buffered, so an error such as a full disk may show only now;
  // hence the second check.
  out.close();
  if (!out) throw DeviceError(CannotWrite(file));
}

void RunRestore(const Snapshot& snapshot) {
  // The value to finish with, fetched before the standby write below overwrites it. With no
  // POWER_CTL in the snapshot and a sensor that reads 0x08, the restore ends by writing 0x08
  // again.
  const uint8_t power =
      snapshot.count(kRegPowerCtl) > 0 ? snapshot.at(kRegPowerCtl) : ReadRegister(kRegPowerCtl);
  WriteRegister(kRegPowerCtl, 0);  // standby while the settings change
  for (const uint8_t reg : WriteOrder(snapshot)) {
    const uint8_t value = reg == kRegPowerCtl ? power : snapshot.at(reg);
    WriteRegister(reg, value);
    // Each register is read back before the next is written; the first mismatch ends the restore,
    // with the earlier registers already changed.
    const uint8_t read = ReadRegister(reg);
    if (read != value) {
      throw DeviceError(RegisterLabel(reg) + ": wrote " + Hex(value) + " but it reads " + Hex(read) +
                        "; the sensor is left in standby");
    }
  }
  // WriteOrder leaves out a register the snapshot lacks, so without this the sensor would stay in
  // standby.
  if (snapshot.count(kRegPowerCtl) == 0) WriteRegister(kRegPowerCtl, power);
}

bool RunDiff(std::ostream& out, Format format, const std::string& a, const std::string& b) {
  const Snapshot first = Load(a);
  const Snapshot second = Load(b);
  // A register the two differ in; a side without it is empty.
  struct DiffRow {
    const Register* reg;
    std::optional<uint8_t> a, b;
  };
  std::vector<DiffRow> rows;
  // Walking the register table, not either map, also finds registers that only one side has, and
  // sets the order of the rows.
  for (const Register& reg : kRegisters) {
    if (!Writable(reg.address)) continue;
    const auto in_first = first.find(reg.address);
    const auto in_second = second.find(reg.address);
    const bool both = in_first != first.end() && in_second != second.end();
    if (both && in_first->second == in_second->second) continue;
    // Absent from both is no difference. A register at 0x30 on one side and absent on the other
    // does get a row.
    if (in_first == first.end() && in_second == second.end()) continue;
    auto side = [](auto found, const Snapshot& from) {
      return found == from.end() ? std::nullopt : std::optional<uint8_t>(found->second);
    };
    rows.push_back({&reg, side(in_first, first), side(in_second, second)});
  }
  PrintRows<DiffRow>(
      out, format, rows,
      [](const DiffRow& row) {
        Record record;
        record["register"] = row.reg->address;
        record["name"] = std::string(row.reg->name);
        for (const auto& [value_key, decoded_key, value] :
             {std::tuple("a", "a_decoded", row.a), std::tuple("b", "b_decoded", row.b)}) {
          // An absent side keeps its keys with null values, so every record has the same fields.
          record[value_key] = value ? Record(*value) : Record(nullptr);
          record[decoded_key] = value ? Record(DecodeRegister(row.reg->address, *value)) : Record(nullptr);
        }
        return record;
      },
      [](const DiffRow& row) {
        auto side = [&](const std::optional<uint8_t>& value) {
          if (!value) return std::string("(absent)");
          const std::string meaning = DecodeRegister(row.reg->address, *value);
          return Hex(*value) + (meaning.empty() ? "" : " (" + meaning + ")");
        };
        std::string name(row.reg->name);
        name.resize(14, ' ');
        return name + side(row.a) + "  ->  " + side(row.b);
      });
  return !rows.empty();
}

}  // namespace kestrane::tool
