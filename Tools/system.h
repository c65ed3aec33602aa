// SPDX-License-Identifier: MIT
// What the tool needs of the operating system beyond standard C++: a monotonic
// clock, an interruptible sleep, Ctrl-C, the driver setting, and what to say
// when the driver does not open. system_posix.cpp and system_windows.cpp
// implement it.
#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "claim.h"

namespace kestrane::tool::sys {

// Seconds from a monotonic clock.
double NowSeconds();

// Standard output or standard error is a terminal (a person watches it).
bool OutputIsTerminal();
bool ErrorIsTerminal();

// The calendar time of `seconds` since 1970, in UTC.
void UtcTime(std::time_t seconds, std::tm* utc);

// Flushes the file at `path` to the disk; false (errno set) when it cannot.
bool SyncFile(const std::string& path);
// Creates the file `path` for writing, only if no file (nor a link) is there
// yet: a descriptor, or -1 with errno set (EEXIST when the name is taken).
int CreateNew(const std::string& path);
// Renames `from` to `to` (in the same folder) and flushes the folder, so the
// new name survives a power loss; never replaces a file at `to`. False (errno
// set, EEXIST when `to` is taken) when it cannot.
bool RenameDurably(const std::string& from, const std::string& to);

// What kestrane-gsensord says of itself (a JSON document), from the socket
// the library would use: $KESTRANE_DAEMON where it names one, else the
// user's. Throws DeviceError when none answers (and on Windows, which has none).
std::string DaemonStatus(std::string* socket_path);

// Sleeps until `deadline` (NowSeconds scale), or less once `stop` turns true.
void SleepUntil(double deadline, const std::atomic<bool>& stop);

// Ctrl-C, termination requests, a closed terminal or console window set
// `stop` instead of ending the process; a closed output pipe fails the write
// (OutputClosed) instead of ending it.
void CatchInterrupt(std::atomic<bool>* stop);

// Ends the process as the platform's tools end when their reader has gone,
// once the command has put everything back; returns the exit code where the
// platform has no such end.
int EndForClosedOutput();

// Chooses the port driver backend for this process before the driver loads.
void ChooseBackend(const std::string& name);

// An advisory lock that every program of ours takes before borrowing the
// registers of the real sensor behind `backend` (a KESTRANE_PORT_DRIVER value);
// `taken` false when another program holds it. Null when there is nothing to
// lock (a backend this platform does not have: the driver refuses it).
std::unique_ptr<SensorClaim::Held> ClaimRealSensor(const std::string& backend, bool* taken);

// The driver file this process has loaded, by full path; empty when none is.
std::optional<std::string> LoadedDriverPath();

// What the loaded port driver says of its controller ("simulated ICH");
// nothing when the driver does not say (a third-party inpoutx64).
std::optional<std::string> DriverHostReason();

// The usual reasons a driver fails to open here, for the user; may be empty.
std::string DriverTroubleHints();

// How a user makes a folder here, for a hint: "mkdir -p" or "mkdir".
const char* MakeFolderCommand();

}  // namespace kestrane::tool::sys
