// SPDX-License-Identifier: MIT
// How the daemon and its clients of the fleet end: SIGTERM, SIGINT and SIGHUP
// are held back but while the loop waits (ppoll with the mask returned), so
// each ends between two whole steps; SIGPIPE is ignored, for a peer gone is
// told by the write that failed.
#pragma once

#include <signal.h>

namespace kestrane {

// Sets `stop` on an ending signal; the mask to wait with.
inline sigset_t HoldEndingSignals(void (*on_signal)(int)) {
  sigset_t ending, while_waiting;
  sigemptyset(&ending);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &while_waiting);
  struct sigaction action {};
  action.sa_handler = on_signal;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return while_waiting;
}

}  // namespace kestrane
