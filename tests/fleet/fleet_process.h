// SPDX-License-Identifier: MIT
// A fleet program (kestrane-gsensor-exporter, kestrane-gsensor-mqtt) as a
// process of its own, subscribed to a daemon of its own on a simulated
// sensor, as the packages run them: for the tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "daemon_process.h"

class FleetProcess {
 public:
  // The daemon with KESTRANE_SIM_MOTION=`motion` and KESTRANE_SIM_DEVICE=`device`,
  // then `program` with `options` after its --daemon, waited for until it
  // has subscribed or ended.
  FleetProcess(const std::string& program, const std::string& motion, const std::string& device,
               const std::vector<std::string>& options);
  ~FleetProcess();
  FleetProcess(const FleetProcess&) = delete;
  FleetProcess& operator=(const FleetProcess&) = delete;

  // False when either never got going: Log() says why.
  bool Ready() const { return ready_; }
  // SIGTERM to the program; its exit code.
  int Stop();
  // The program's log, then the daemon's.
  std::string Log() const;
  pid_t Pid() const { return pid_; }
  const DaemonProcess& Daemon() const { return daemon_; }
  DaemonProcess& Daemon() { return daemon_; }
  std::vector<std::string> ClientEnvironment() const { return daemon_.ClientEnvironment(); }

 private:
  std::string ProgramLog() const;
  DaemonProcess daemon_;
  std::string log_path_;
  pid_t pid_ = 0;
  bool ready_ = false;
};
