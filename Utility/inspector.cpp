// SPDX-License-Identifier: MIT
#include "inspector.h"

#include <cstdio>

#include "adxl345.h"
#include "catalogue.h"
#include "hex_text.h"

namespace kestrane::inspector {

namespace cat = kestrane::catalogue;

namespace {

// "%02X": the read-value field; the list adds one space after it.
std::string Hex2(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace

Inspector::Inspector(View& view, const LibraryCalls& calls) : view_(view), calls_(calls) {}

int Inspector::ReadRegister(uint8_t address, uint8_t* value) const {
  using namespace kestrane::adxl345;
  std::optional<std::array<int16_t, 3>> newest;
  if (address < kRegDataX0 || address > kRegDataZ1 || !data_owner_ || !data_owner_(newest)) {
    return calls_.read(address, value);
  }
  if (!newest) return KESTRANE_BUSY;  // owned, and no sample yet
  // DATAx0 is the low byte of the axis's count, DATAx1 the high one.
  const int offset = address - kRegDataX0;
  const auto count = static_cast<uint16_t>((*newest)[offset / 2]);
  *value = static_cast<uint8_t>(offset % 2 == 0 ? count & 0xFF : count >> 8);
  return KESTRANE_OK;
}

void Inspector::Start() {
  std::vector<std::string> entries;
  entries.reserve(cat::kSelectorEntries);
  for (int index = 0; index < cat::kSelectorEntries; ++index) entries.push_back(cat::SelectorText(index));
  view_.FillSelector(entries, cat::kInitialSelectorIndex);
  view_.SetWriteText(kInitialWriteValue);
  view_.SetUpList(kColumnTitles, kColumnWidths);

  if (calls_.library_initial() != KESTRANE_OK) {
    // The box says only that it failed; the driver's reason is otherwise on
    // a standard error nobody sees when the window was started from a menu.
    G_Sensor_Route route{};
    calls_.route(&route);
    view_.SetBindingStatus(route.why);
    view_.ShowMessage(kLoadFailed);
    return;
  }
  if (calls_.init_accelerometer() != KESTRANE_OK) {
    view_.ShowMessage(kInitFailed);
    return;
  }
  Write();
  Read();
  Refresh();
  view_.StartAxisTimer(kAxisTimerId, kAxisPeriodMs);
  axis_timer_started_ = true;
}

void Inspector::Read() {
  uint8_t value = 0;
  const uint8_t address = cat::SelectorIndexToAddress(view_.SelectedIndex());
  view_.SetReadText(ReadRegister(address, &value) == KESTRANE_OK ? Hex2(value) : "?");
}

// A text that is not one byte in hex is refused before anything is written:
// reading "zz" as 0, or "1FF" as FF, would write a value nobody typed.
void Inspector::Write() {
  const std::string text = view_.WriteText();
  const auto digits = HexByteDigits(text);
  if (!digits) {
    view_.ShowMessage(kBadWriteValue);
    return;
  }
  const int32_t value = HexTextValue(*digits);
  const uint8_t address = cat::SelectorIndexToAddress(view_.SelectedIndex());
  if (calls_.write(address, static_cast<uint8_t>(value & 0xFF)) != KESTRANE_OK) {
    view_.ShowMessage(kWriteFailed);
  }
}

void Inspector::Refresh() {
  view_.ClearList();

  uint8_t value = 0;
  if (calls_.read(cat::ListRowToAddress(0), &value) != KESTRANE_OK) return;

  const auto& rows = cat::Rows();
  auto append = [this, &rows](int row, std::string value_text) {
    const cat::Row& r = rows[row];
    view_.AppendRow({cat::NumText(row), std::string(r.name), std::string(r.type), std::move(value_text),
                     std::string(r.description)});
  };
  append(0, Hex2(value) + ' ');
  append(cat::kReservedRow, "");
  for (int row = cat::kReservedRow + 1; row < cat::kListRows; ++row) {
    const bool ok = ReadRegister(cat::ListRowToAddress(row), &value) == KESTRANE_OK;
    append(row, ok ? Hex2(value) + ' ' : "?");
  }
}

// Where the controller has the I2C block read, the three values of a tick are
// one sample, read at once (all shown, or "?" for all three); elsewhere each
// axis is read and shown on its own, and they may come from two samples.
void Inspector::Tick(int timer_id) {
  if (timer_id != kAxisTimerId || !axis_timer_started_) return;
  if (std::optional<std::array<int16_t, 3>> newest; data_owner_ && data_owner_(newest)) {
    for (const Axis axis : {Axis::kX, Axis::kY, Axis::kZ}) {
      if (newest) view_.SetAxisText(axis, std::to_string((*newest)[static_cast<int>(axis)]));
    }
    return;
  }
  uint32_t features = 0;
  if (calls_.host_features(&features) == KESTRANE_OK && (features & KESTRANE_HOST_I2C_BLOCK_READ) != 0) {
    int16_t values[3] = {};
    const bool ok = calls_.xyz_axes(&values[0], &values[1], &values[2]) == KESTRANE_OK;
    for (const Axis axis : {Axis::kX, Axis::kY, Axis::kZ}) {
      view_.SetAxisText(axis, ok ? std::to_string(values[static_cast<int>(axis)]) : "?");
    }
    return;
  }
  const std::pair<Axis, int (*)(int16_t*)> axes[] = {
      {Axis::kX, calls_.x_axis}, {Axis::kY, calls_.y_axis}, {Axis::kZ, calls_.z_axis}};
  for (const auto& [axis, read] : axes) {
    int16_t value = 0;
    view_.SetAxisText(axis, read(&value) == KESTRANE_OK ? std::to_string(value) : "?");
  }
}

void Inspector::Release() { calls_.library_release(); }

}  // namespace kestrane::inspector
