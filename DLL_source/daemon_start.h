// SPDX-License-Identifier: MIT
// Starting this user's kestrane-gsensord when a program needs one and none
// runs, as a desktop's clients start their sound server: the program's own
// sensor settings (its environment) become the daemon's, and the daemon ends
// after its idle time.
#pragma once

#include <string>

#include "daemon_protocol.h"

namespace kestrane::daemon {

// How long a program waits for the daemon it started to answer.
inline constexpr int kStartTimeoutMs = 2000;

// Starts kestrane-gsensord, found beside this library (../bin) or where it
// is installed, never through PATH, to listen at `socket_path`, and waits until a
// daemon answers there: the one started, or another program's that won the
// race (the daemon's own lock lets one listen), saying hello as `client`. The connected socket, with
// `welcome` its answer and `started` true where the one started answered,
// or -1 with `why`: the daemon's own reason where it ended, else what went wrong.
int StartUsersDaemon(const std::string& socket_path, const char* client, daemon_protocol::Welcome* welcome,
                     bool* started, std::string* why);

}  // namespace kestrane::daemon
