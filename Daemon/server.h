// SPDX-License-Identifier: MIT
// The daemon's serving loop: it accepts clients on the listening socket,
// hands their requests to the sensor's owner on its own thread (BusWorker),
// and sends each client what it is owed, the owner's answers and samples
// among it, without ever waiting for a client or for the bus.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bus_worker.h"
#include "client_queue.h"
#include "sensor_owner.h"

namespace kestrane::daemon {

struct ServerOptions {
  std::string sensor;        // what the hello's answer says it serves
  double idle_exit_s = 0;    // 0: runs until told to stop
  double queue_seconds = 2;  // of samples per client, at the capture's rate
  // Connections served at once, in all and from one user; past either a new
  // one is told so and closed. One that says no hello in time is dropped.
  size_t most_connections = 256;
  size_t most_per_user = 128;  // half of all: two users at most can crowd the rest out
  double hello_deadline_s = 2;
  // Besides this daemon's user and root, the members of this group are
  // served: the group the socket's file lets in.
  std::optional<gid_t> admitted_group;
};

class Server {
 public:
  // `listening`: a bound, listening SOCK_SEQPACKET socket, which stays the
  // caller's; `owner` is the bus thread's until the server is gone.
  Server(int listening, SensorOwner& owner, ServerOptions options, std::ostream& log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until `stop` is set (by a signal handler: the signals come in
  // only while the loop sleeps, as `while_waiting` lets them) or the daemon
  // has had no client for its idle time: true. False when it cannot wait
  // for its clients any more (said in the log).
  bool Run(const volatile sig_atomic_t& stop, const sigset_t& while_waiting);

 private:
  struct Connection {
    int fd = -1;
    uid_t uid = 0;
    uint64_t accepted_us = 0;
    std::string who;  // "program (pid N)"
    bool welcomed = false;
    std::string refusal;                            // why it is not served, told in the hello's answer
    bool over_limit = false;                        // refused past a limit: counted, not logged
    std::deque<std::vector<unsigned char>> outbox;  // replies, in order
    size_t asked = 0;                               // requests the owner has not answered yet
    std::optional<daemon_protocol::Events> events;  // not yet sent; later ones merge in
    std::optional<ClientQueue> queue;               // the capture subscription's batches
  };

  void Accept();
  // Accepts what waits when the descriptors have run out and tells it so,
  // so that the listening socket is not left readable (which would spin the
  // loop). False when it could not.
  bool AcceptAtTheLimit();
  void DropSilent(uint64_t now);
  std::optional<uint64_t> NextHelloDeadlineUs() const;
  void Receive(ClientId id);
  void Handle(ClientId id, const unsigned char* bytes, size_t size);
  void Welcome(ClientId id, const unsigned char* bytes, size_t size);
  void Flush(ClientId id);
  void Drop(ClientId id, const std::string& why);
  // What the owner has done since: answers, samples, events.
  void TakeDone();
  void Answer(const Done& done);
  void Deliver(const SensorOwner::Drained& drained);
  void TellEvents(const std::vector<std::pair<ClientId, daemon_protocol::Events>>& events);
  std::optional<int> TimeoutMs() const;

  int listening_;
  ServerOptions options_;
  std::ostream& log_;
  std::map<ClientId, Connection> connections_;
  ClientId next_id_ = 1;
  std::vector<ClientId> dropped_;  // dropped during a turn; erased after it
  uint64_t idle_since_us_ = 0;
  int reserve_fd_ = -1;           // given up to accept one connection past the descriptor limit
  uint64_t refused_untold_ = 0;   // connections refused past a limit since the last line said so
  uint64_t accept_again_us_ = 0;  // a failed accept leaves the listening socket until then
  int accept_failed_with_ = 0;    // its errno, said once
  BusWorker bus_;                 // last: stopped before the rest goes
};

}  // namespace kestrane::daemon
