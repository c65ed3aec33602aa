// SPDX-License-Identifier: MIT
#include "bus_worker.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "monotonic.h"
#include "timer_slack.h"

namespace kestrane::daemon {

namespace protocol = kestrane::daemon_protocol;

namespace {

bool Due(std::optional<uint64_t> when, uint64_t now) { return when && *when <= now; }

// The drained samples, as one thing done: nothing when there are none.
void AddSamples(SensorOwner::Drained drained, std::vector<Done>* done) {
  if (drained.batches.empty() && !drained.ended) return;
  done->push_back(Done{.kind = Done::Kind::kSamples, .drained = std::move(drained)});
}

}  // namespace

BusWorker::BusWorker(SensorOwner& owner) : owner_(owner), ready_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (ready_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread([this] { Loop(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

BusWorker::~BusWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (ready_fd_ >= 0) close(ready_fd_);
}

void BusWorker::Post(Job job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

std::vector<Done> BusWorker::Take() {
  // Read first: what is told after it makes the descriptor readable again.
  uint64_t told = 0;
  [[maybe_unused]] const ssize_t got = read(ready_fd_, &told, sizeof told);
  const std::lock_guard lock(mutex_);
  return std::exchange(done_, {});
}

void BusWorker::Tell(std::vector<Done> done) {
  if (done.empty()) return;
  for (Done& each : done) done_.push_back(std::move(each));
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t put = write(ready_fd_, &one, sizeof one);
}

std::optional<std::chrono::microseconds> BusWorker::UntilDue() const {
  std::optional<uint64_t> due = owner_.NextDrainUs();
  if (const auto events = owner_.NextEventsUs(); events) due = std::min(due.value_or(*events), *events);
  if (!due) return std::nullopt;
  const uint64_t now = NowUs();
  return std::chrono::microseconds(*due > now ? *due - now : 0);
}

void BusWorker::Loop() {
  // It sleeps through transactions all its life: the fine timer slack the
  // library sets for each call is its own once (a sleep may end that late).
  prctl(PR_SET_TIMERSLACK, kFineTimerSlackNs);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The capture's drain first, always: jobs take the bus time left (two
    // programs flooding the daemon with reads once cost an 800 Hz capture 16 % of its samples).
    const uint64_t now = NowUs();
    if (Due(owner_.NextDrainUs(), now)) {
      Drain(lock);
      continue;
    }
    if (Due(owner_.NextEventsUs(), now)) {
      TellEvents(lock);
      continue;
    }
    if (!jobs_.empty()) {
      RunJob(lock);
      continue;
    }
    const auto woken = [this] { return stopping_ || !jobs_.empty(); };
    if (const auto until = UntilDue(); until) {
      wake_.wait_for(lock, *until, woken);
    } else {
      wake_.wait(lock, woken);
    }
  }
}

void BusWorker::RunJob(std::unique_lock<std::mutex>& lock) {
  const Job job = std::move(jobs_.front());
  jobs_.pop_front();
  lock.unlock();
  std::vector<Done> done;
  switch (job.kind) {
    case Job::Kind::kJoin:
      owner_.Join(job.client, job.who);
      break;
    case Job::Kind::kLeave:
      owner_.Leave(job.client);
      break;
    case Job::Kind::kStatus:
      done.push_back(
          Done{.kind = Done::Kind::kStatus, .client = job.client, .status = owner_.Status(job.queues)});
      break;
    case Job::Kind::kRequest:
      // A capture joined in the middle of a drain starts after what was drained before it.
      if (job.request.op == protocol::Op::kCaptureStart) AddSamples(owner_.TakeDrained(), &done);
      done.push_back(Done{.kind = Done::Kind::kReply,
                          .client = job.client,
                          .request = job.request,
                          .reply = owner_.Handle(job.client, job.request),
                          .captures = owner_.Captures(job.client)});
      break;
  }
  lock.lock();
  Tell(std::move(done));
}

void BusWorker::Drain(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  owner_.BeginDrain();
  for (bool more = true; more;) {
    more = owner_.DrainStep();
    lock.lock();
    // One job between two samples, while the FIFO has room for the wait.
    if (more && !stopping_ && !jobs_.empty() && owner_.FifoHasRoom()) RunJob(lock);
    more = more && !stopping_;
    lock.unlock();
  }
  std::vector<Done> done;
  AddSamples(owner_.TakeDrained(), &done);
  lock.lock();
  Tell(std::move(done));
}

void BusWorker::TellEvents(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  auto told = owner_.PollEvents();
  // The samples up to the events first, for a subscriber that captures too: an event's peak is among them.
  const bool drain =
      std::any_of(told.begin(), told.end(), [&](const auto& entry) { return owner_.Captures(entry.first); });
  lock.lock();
  if (drain) Drain(lock);
  if (told.empty()) return;
  std::vector<Done> done;
  done.push_back(Done{.kind = Done::Kind::kEvents, .events = std::move(told)});
  Tell(std::move(done));
}

}  // namespace kestrane::daemon
