// SPDX-License-Identifier: MIT
// What the register inspector does, apart from any toolkit: the start-up, the
// read, write and refresh commands and the axis readout. The Qt dialog and the
// Win32 dialog are two faces of it: each keeps its controls behind View and
// calls the Inspector from its button, timer and start-up handlers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library_calls.h"

namespace kestrane::inspector {

inline constexpr int kAxisTimerId = 1;
inline constexpr int kAxisPeriodMs = 300;
inline constexpr const char* kInitialWriteValue = "0A";
inline constexpr int kListColumns = 5;
inline constexpr std::array<const char*, kListColumns> kColumnTitles = {"Num", "Name", "Type", "Value",
                                                                        "Description"};
inline constexpr std::array<int, kListColumns> kColumnWidths = {40, 110, 40, 40, 300};  // pixels

inline constexpr const char* kLoadFailed = "Load library failed!!!";
inline constexpr const char* kInitFailed = "Initialize G-Sensor failed!!!";
inline constexpr const char* kWriteFailed = "Set Gsensor Data Failed!!!";
inline constexpr const char* kBadWriteValue = "Enter a hex value from 00 to FF, Ex : 0xFF or FF!!!";

enum class Axis { kX, kY, kZ };

using Row = std::array<std::string, kListColumns>;

// The controls, as the commands see them.
class View {
 public:
  virtual ~View() = default;

  // Replaces the selector's entries (at their own indexes, never sorted) and selects one.
  virtual void FillSelector(const std::vector<std::string>& entries, int selected) = 0;
  // The selected entry; catalogue::kNoSelection when none is (text typed over it).
  virtual int SelectedIndex() const = 0;

  virtual std::string WriteText() const = 0;
  virtual void SetWriteText(const std::string& text) = 0;
  virtual void SetReadText(const std::string& text) = 0;
  virtual void SetAxisText(Axis axis, const std::string& text) = 0;
  // Why the library did not bind, beside the box that says so.
  virtual void SetBindingStatus(const std::string& text) = 0;

  // Empties the list and its headers and sets up the columns.
  virtual void SetUpList(const std::array<const char*, kListColumns>& titles,
                         const std::array<int, kListColumns>& widths) = 0;
  // Empties the list and shows it empty at once, before the reads that follow.
  virtual void ClearList() = 0;
  virtual void AppendRow(const Row& row) = 0;

  // A modal message: OK only, no icon, the window as owner, the program's name as caption.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void StartAxisTimer(int id, int period_ms) = 0;
};

class Inspector {
 public:
  Inspector(View& view, const LibraryCalls& calls);

  // Fills the controls, binds the library, puts the sensor into measurement,
  // then runs write, read and refresh once and starts the axis timer.
  void Start();
  void Read();
  void Write();
  void Refresh();
  // One tick of the axis timer; other timers are not the inspector's.
  void Tick(int timer_id);
  // The window is going: give the driver back.
  void Release();

  // Another reader that owns the sensor's FIFO (the live view's capture):
  // a read of a data register would take one of its entries. While `owner`
  // says it owns them, the data registers' values in Read, Refresh and the
  // axis fields come from the newest sample it stores into its argument, and
  // none is read; before its first sample a data register reads "?" and the
  // axis fields stay as they are. Empty: read the registers.
  using DataOwner = std::function<bool(std::optional<std::array<int16_t, 3>>& newest)>;
  void TakeDataFrom(DataOwner owner) { data_owner_ = std::move(owner); }

  bool AxisTimerStarted() const { return axis_timer_started_; }

 private:
  View& view_;
  LibraryCalls calls_;
  bool axis_timer_started_ = false;
  // A register read, or its value from the data owner.
  int ReadRegister(uint8_t address, uint8_t* value) const;

  DataOwner data_owner_;
};

}  // namespace kestrane::inspector
