// SPDX-License-Identifier: MIT
#include "fleet_client.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "Kestrane_Gsensor.h"
#include "adxl345.h"
#include "daemon_socket.h"
#include "modbus_map.h"
#include "monotonic.h"
#include "shock.h"

namespace kestrane::fleet {

namespace protocol = kestrane::daemon_protocol;
using namespace kestrane::adxl345;

namespace {

// ISO 8601 UTC, to the millisecond, of the wall clock `ago_s` seconds ago.
std::string UtcAgo(double ago_s) {
  const auto then =
      std::chrono::system_clock::now() -
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(ago_s));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(then.time_since_epoch()).count();
  // Seconds and milliseconds are cut from the same count, so they cannot disagree: 1700000000123
  // ms gives second 1700000000 and the suffix ".123Z".
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

protocol::Request Ask(protocol::Op op) {
  protocol::Request request;
  request.op = op;
  return request;
}

// Walks up the codes to the first whose rate is at least `hz`, which relies on the rates rising
// with the code. By the ADXL345's rates 400 Hz gives code 12, and so would 300 Hz; above the
// fastest rate the result stays at the last code.
uint8_t RateCode(double hz) {
  uint8_t code = 0;
  while (code < kBwRateRateMask && OutputRateHz(code) < hz) ++code;
  return code;
}

std::string Refusal(const protocol::Reply& reply) {
  // strnlen bounds the read, as a name that fills the whole array has no terminating null.
  std::string holder(reply.holder, strnlen(reply.holder, sizeof reply.holder));
  return "result " + std::to_string(reply.result) + (holder.empty() ? "" : " (" + holder + ")");
}

}  // namespace

// The order matters: mqtt_ must be in place before Subscribe, as StartCapture chooses its latency
// by it and Take keeps samples for it alone. The daemon comes last, so a listener or journal that
// cannot be opened ends the start before any subscription is made. On each failure the unique_ptr
// destroys what was already opened.
std::unique_ptr<FleetClient> FleetClient::Start(const FleetOptions& options, std::ostream& log,
                                                std::string* why) {
  std::unique_ptr<FleetClient> fleet(new FleetClient(options, log));
  // The callbacks below keep this raw pointer. It stays valid when the unique_ptr is handed to the
  // caller, since the object itself never moves, and the servers holding the callbacks are its own
  // members.
  FleetClient* self = fleet.get();
  if (!options.metrics_address.empty()) {
    fleet->endpoint_ = MetricsEndpoint::Open(
        options.metrics_address,
        [self] {
          Exposition out;
          self->metrics_.WriteTo(out);
          return out.Text();
        },
        why);
    if (!fleet->endpoint_) return nullptr;
  }
  if (options.modbus) {
    fleet->modbus_ = ModbusServer::Open(
        *options.modbus,
        [self](std::span<uint16_t> registers) { modbus_map::Fill(self->metrics_, registers); },
        [self](const std::string& line) { self->Say(line); }, why);
    if (!fleet->modbus_) return nullptr;
  }
  if (options.mqtt) {
    auto journal = EventJournal::Open(options.mqtt->queue_folder, options.mqtt->queue_events, why);
    if (!journal) return nullptr;
    if (journal->Unreadable() > 0)
      fleet->Say(std::to_string(journal->Unreadable()) +
                 " events kept by the previous run are lost: torn by a crash, or out of order");
    fleet->mqtt_ = MqttPublisher::Start(options.mqtt->settings, std::move(journal), log, why);
    if (!fleet->mqtt_) return nullptr;
  }
  if (!fleet->Connect(why) || !fleet->Subscribe(why)) return nullptr;
  return fleet;
}

// Ends the publisher while the other members still exist. Left to the implicit order, modbus_ and
// recent_, declared after it, would be destroyed first.
FleetClient::~FleetClient() { mqtt_.reset(); }

// The line is joined before it is inserted, so it goes to the stream in one piece and is flushed
// at once.
void FleetClient::Say(const std::string& line) const {
  log_ << (options_.program + ": " + line + "\n") << std::flush;
}

// Only makes link_; nothing arrives until Subscribe has asked for it. A path given by the user is
// the only one tried, otherwise the first in the search order that answers wins.
bool FleetClient::Connect(std::string* why) {
  DaemonLink::Handlers handlers{
      .batch = [this](const protocol::Batch& batch, std::span<const int16_t> xyz) { Take(batch, xyz); },
      .events = [this](const protocol::Events& events) { Events(events); },
      .capture_ended =
          [this](int result) {
            Down("the capture stopped on a failed transaction (result " + std::to_string(result) + ")");
          },
  };
  if (!options_.daemon_path.empty()) {
    link_ = DaemonLink::Connect(options_.daemon_path, options_.program.c_str(), handlers, why);
  } else {
    for (const std::string& path : daemon_socket::SearchOrder()) {
      link_ = DaemonLink::Connect(path, options_.program.c_str(), handlers, why);
      if (link_) break;
    }
  }
  // Kept apart from link_, so that messages can still name the socket after the link has been
  // reset.
  if (link_) daemon_path_ = link_->Path();
  return link_ != nullptr;
}

// The capture, then the event functions set up with their interrupts off,
// as the datasheet asks, where a setting changes at all: the other fleet
// program may watch events on these very settings (the rate and measurement
// are the capture's). All again after a failure, for a part that lost power
// lost its settings.
int FleetClient::StartCapture(std::string* why) {
  protocol::Request capture = Ask(protocol::Op::kCaptureStart);
  capture.rate = RateCode(options_.capture.rate_hz);
  capture.range_g = static_cast<uint8_t>(options_.capture.range_g);
  capture.full_resolution = 1;
  capture.latency_ms = mqtt_ ? kMqttLatencyMs : kLatencyMs;
  // Separates two kinds of failure: no reply at all gives nullopt with `why` filled in, while a
  // reply that refuses is returned for the caller to judge by its result.
  const auto asked = [&](const protocol::Request& step) -> std::optional<protocol::Reply> {
    const auto reply = link_->Ask(step);
    if (!reply) *why = "the daemon at " + daemon_path_ + " did not answer";
    return reply;
  };
  const auto capturing = asked(capture);
  if (!capturing) return KESTRANE_NOT_BOUND;
  if (capturing->result != KESTRANE_OK) {
    *why = "the capture cannot start: " + Refusal(*capturing);
    return capturing->result;
  }
  // Reached only once the daemon has accepted the capture, so a refused start does not restart the
  // metrics.
  metrics_.Restart();
  const auto request = [](protocol::Op op, uint8_t reg, uint8_t value = 0) {
    protocol::Request step = Ask(op);
    step.reg = reg;
    step.value = value;
    return step;
  };
  const auto steps = EventSetupSteps(EventSettings{});
  // Another program setting up beside this one may hold them half set up;
  // once it is done, every write here changes nothing.
  for (int tries = 1;; ++tries) {
    // Read afresh on each try, because another program may have finished its own setup during the
    // wait. One differing register is enough to switch the interrupts off first.
    bool changes = false;
    for (const SetupStep& step : steps) {
      const auto now = asked(request(protocol::Op::kRead, step.reg));
      if (!now) return KESTRANE_NOT_BOUND;
      changes = changes || now->value != step.value;
    }
    // The order is interrupts off, settings, a read of the interrupt source, interrupts on. On the
    // ADXL345 that read clears latched events, so it must come after the settings and before the
    // enabling. When nothing differs only the first write is left out.
    std::vector<protocol::Request> writes;
    if (changes) writes.push_back(request(protocol::Op::kWrite, kRegIntEnable, 0));
    for (const SetupStep& step : steps) writes.push_back(request(protocol::Op::kWrite, step.reg, step.value));
    writes.push_back(request(protocol::Op::kRead, kRegIntSource));  // nothing from before counts
    writes.push_back(request(protocol::Op::kWrite, kRegIntEnable, kIntLatchedEvents));
    int result = KESTRANE_OK;
    for (const protocol::Request& step : writes) {
      const auto reply = asked(step);
      if (!reply) return KESTRANE_NOT_BOUND;
      // The first refusal ends the round, leaving the later registers unwritten; the next round
      // starts again from the reads.
      if (reply->result == KESTRANE_OK) continue;
      char reg[8];
      std::snprintf(reg, sizeof reg, "0x%02X", step.reg);
      *why = "the events cannot be set up: register " + std::string(reg) + ", " + Refusal(*reply);
      result = reply->result;
      break;
    }
    // Only a busy result is worth another try. With five tries 20 ms apart the waits add up to at
    // most 80 ms. `why` may still hold the text of an earlier busy try after a success, so callers
    // must go by the result.
    if (result != KESTRANE_BUSY || tries == kSetUpTries) return result;
    std::this_thread::sleep_for(kSetUpRetry);
  }
}

// The metrics are marked as up only when both the capture and the events have been accepted.
bool FleetClient::Subscribe(std::string* why) {
  if (StartCapture(why) != KESTRANE_OK) return false;
  protocol::Request events = Ask(protocol::Op::kEventsStart);
  events.latency_ms = kEventsLatencyMs;
  const auto reply = link_->Ask(events);
  if (!reply || reply->result != KESTRANE_OK) {
    *why = "the events cannot be watched: " +
           (reply ? Refusal(*reply) : "the daemon at " + daemon_path_ + " did not answer");
    return false;
  }
  metrics_.SetUp(true);
  return true;
}

void FleetClient::Take(const protocol::Batch& batch, std::span<const int16_t> xyz) {
  // The measured sample period gives the true rate, 0.0025 s being 400 Hz; without a positive
  // period the nominal rate stands in.
  const double rate_hz = batch.period_s > 0 ? 1 / batch.period_s : batch.nominal_rate_hz;
  metrics_.Add({batch.first_n, xyz, batch.g_per_count, batch.nominal_rate_hz, rate_hz});
  if (!mqtt_) return;  // only the events' messages look back at the samples
  g_per_count_ = batch.g_per_count;
  rate_hz_ = rate_hz;
  // The span as a count of samples, 2 s at 400 Hz being 800, and never less than one.
  const auto most = static_cast<size_t>(std::max(1.0, std::round(kShockSpanS * batch.nominal_rate_hz)));
  // The values lie as x, y, z in turn; the bound skips an incomplete triple at the end. Each
  // sample added pushes out at most one old one.
  for (size_t i = 0; i + 2 < xyz.size(); i += 3) {
    recent_.push_back({xyz[i] * g_per_count_, xyz[i + 1] * g_per_count_, xyz[i + 2] * g_per_count_});
    if (recent_.size() > most) recent_.pop_front();
  }
}

double FleetClient::RecentPeakM_s2() const {
  const auto span = static_cast<size_t>(std::max(1.0, std::round(kPeakSpanS * rate_hz_)));
  double peak = 0;
  for (size_t i = recent_.size() > span ? recent_.size() - span : 0; i < recent_.size(); ++i)
    peak = std::max(peak, std::hypot(recent_[i][0], recent_[i][1], recent_[i][2]));
  return peak * kStandardGravity;
}

// The pulse of a tap as far as the samples drained at its read show it.
std::optional<nlohmann::json> FleetClient::ShockFigures() const {
  const std::vector<std::array<double, 3>> window(recent_.begin(), recent_.end());
  // A sample at the range's end may stand for more: the figures are then a lower bound.
  const double full_scale = options_.capture.range_g - 2 * g_per_count_;
  // full_scale lies two counts inside the range: 16 g at 0.0039 g per count gives 15.9922 g.
  // Without a result the event is published with no "shock" member.
  const auto event = analysis::shock::AnalyseEvent(window, rate_hz_, full_scale);
  if (!event) return std::nullopt;
  const analysis::shock::Told told = analysis::shock::Rounded(*event);
  // A missing figure becomes a JSON null, so its key is present in each shock object.
  const auto maybe = [](std::optional<double> value) { return value ? nlohmann::json(*value) : nullptr; };
  return nlohmann::json{{"axis", std::string(1, static_cast<char>('x' + event->axis))},
                        {"peak_g", told.peak_g},
                        {"delta_v_m_s", told.delta_v_m_s},
                        {"duration_ms", told.duration_ms},
                        {"half_sine_g", told.half_sine_g},
                        {"half_sine_ms", told.half_sine_ms},
                        {"drop_height_m", maybe(told.drop_height_m)},
                        {"fall_ms", maybe(told.fall_ms)},
                        {"clipped", event->clipped}};
}

// The daemon sends the samples up to an event before the event: its peak is among them.
void FleetClient::Events(const protocol::Events& events) {
  metrics_.AddEvents(events.bits);
  if (!mqtt_) return;
  // The event's stamp is on the monotonic clock, so only its age can be carried over to UTC: read
  // at 1000.250 s, an event of 1000.200 s is dated 50 ms before the wall clock's present.
  const double now_s = static_cast<double>(NowUs()) / kUsPerSecond;
  const double peak = RecentPeakM_s2();
  const std::optional<nlohmann::json> shock =
      (events.bits & (kIntSingleTap | kIntDoubleTap)) != 0 ? ShockFigures() : std::nullopt;
  std::vector<nlohmann::json> told;
  // One read can carry several event bits. Each named one becomes its own message, sharing the
  // peak and shock worked out once above, but only the taps get the shock figures.
  for (const EventName& kind : kEventNames) {
    if ((events.bits & kind.bit) == 0) continue;
    nlohmann::json event = {{"kind", kind.name},
                            {"axes", EventAxes(kind.bit, events.act_tap_status)},
                            {"peak_m_s2", std::round(peak * 1e3) / 1e3},
                            {"utc", UtcAgo(now_s - events.monotonic_s)},
                            {"monotonic_s", events.monotonic_s}};
    if (shock && (kind.bit & (kIntSingleTap | kIntDoubleTap)) != 0) event["shock"] = *shock;
    told.push_back(std::move(event));
  }
  mqtt_->PublishEvents(std::move(told));
}

// While a restart is already pending, a second report changes neither its time nor the grown
// delay. This happens when the capture ends and the daemon then goes away before the retry.
void FleetClient::Down(const std::string& why) {
  metrics_.SetUp(false);
  if (restart_us_ != 0) return;
  restart_delay_us_ = kRestartUs;
  restart_us_ = NowUs() + restart_delay_us_;
  Say(why + "; starting it again in " + std::to_string(restart_delay_us_ / 1'000'000) + " s");
}

void FleetClient::Tick(uint64_t now_us) {
  if (restart_us_ != 0 && now_us >= restart_us_) {
    std::string why;
    // A capture that ended leaves the events watched; a daemon gone took both.
    const bool again = link_ ? StartCapture(&why) == KESTRANE_OK : Connect(&why) && Subscribe(&why);
    // The old samples are dropped because a gap lies between them and the new ones; a peak or
    // pulse must not be measured across it.
    if (again) {
      restart_us_ = 0;
      recent_.clear();
      metrics_.SetUp(true);
      Say("the capture runs again");
    } else {
      if (link_ && link_->Broken()) link_.reset();
      // The waits run 1, 2, 4, 8, 16 and then 30 s, each counted from the failed try.
      restart_delay_us_ = std::min(2 * restart_delay_us_, kMostRestartUs);
      restart_us_ = now_us + restart_delay_us_;
    }
  }
  if (!mqtt_) return;
  const auto every_us = static_cast<uint64_t>(options_.mqtt->summary_s * kUsPerSecond);
  // The first call only sets the deadline, so the first summary goes out one whole interval later.
  if (next_summary_us_ == 0) next_summary_us_ = now_us + every_us;
  if (now_us < next_summary_us_) return;
  // Counted from now and not from the missed deadline, so a delayed loop does not send a burst of
  // summaries to catch up.
  next_summary_us_ = now_us + every_us;
  nlohmann::json summary = metrics_.Summary();
  summary["utc"] = UtcAgo(0);
  mqtt_->PublishSummary(summary);
}

// The earliest of restart, summary and Modbus deadlines, UINT64_MAX standing for "none yet" in
// each comparison. Before the first summary is scheduled the answer is now, so that Run goes
// straight to Tick, which sets it. nullopt means that only a descriptor can bring work.
std::optional<uint64_t> FleetClient::NextDueUs() const {
  std::optional<uint64_t> due;
  if (restart_us_ != 0) due = restart_us_;
  if (mqtt_) due = std::min(due.value_or(UINT64_MAX), next_summary_us_ == 0 ? NowUs() : next_summary_us_);
  if (const std::optional<uint64_t> modbus_due = modbus_ ? modbus_->DueUs() : std::nullopt)
    due = std::min(due.value_or(UINT64_MAX), *modbus_due);
  return due;
}

std::optional<int> FleetClient::TimeoutMs(std::optional<uint64_t> http_due_us) const {
  std::optional<uint64_t> due = NextDueUs();
  if (http_due_us) due = std::min(due.value_or(UINT64_MAX), *http_due_us);
  if (!due) return std::nullopt;
  const uint64_t now = NowUs();
  // Rounded up, as rounding down would wake the loop just before the deadline and make it spin:
  // 1500 us left gives 2 ms. The test for a past deadline also keeps the unsigned subtraction from
  // wrapping.
  return *due <= now ? 0 : static_cast<int>((*due - now + kUsPerMs - 1) / kUsPerMs);
}

// Each pass rebuilds the poll set, waits, then serves the link, the endpoint, Modbus and the
// timers in turn. `stop` is looked at only between passes, so a pass that has begun is finished.
bool FleetClient::Run(const volatile sig_atomic_t& stop, const sigset_t& while_waiting) {
  std::vector<pollfd> polled;
  while (stop == 0) {
    polled.clear();
    // The link and the endpoint keep slots 0 and 1 even when absent, as the tests below and
    // kModbusFrom count on those positions.
    const int link_fd = link_ ? link_->Fd() : -1;
    polled.push_back({link_fd, POLLIN, 0});  // a negative descriptor is not polled
    polled.push_back({endpoint_ ? endpoint_->PollFd() : -1, POLLIN, 0});
    constexpr size_t kModbusFrom = 2;
    if (modbus_) modbus_->AddPollFds(polled);
    // The endpoint's time-outs come due while the daemon's batches keep the loop awake.
    const std::optional<int> http_ms = endpoint_ ? endpoint_->TimeoutMs() : std::nullopt;
    const std::optional<uint64_t> http_due_us =
        http_ms ? std::optional<uint64_t>(NowUs() + *http_ms * kUsPerMs) : std::nullopt;
    const std::optional<int> timeout_ms = TimeoutMs(http_due_us);
    timespec timeout{};
    if (timeout_ms) timeout = {*timeout_ms / 1000, (*timeout_ms % 1000) * 1'000'000L};
    // ppoll swaps the signal mask and waits in one atomic step, so a signal cannot slip in between
    // the test of `stop` and the wait. A null timeout waits without limit.
    const int ready = ppoll(polled.data(), polled.size(), timeout_ms ? &timeout : nullptr, &while_waiting);
    // An interrupted wait is no failure: the pass goes on with no descriptor ready, and the loop
    // then sees `stop`.
    if (ready < 0 && errno != EINTR) {
      Say(std::string("cannot wait: ") + std::strerror(errno));
      return false;
    }
    if (link_ && (polled[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !link_->Pump()) {
      link_.reset();
      Down("the daemon at " + daemon_path_ + " went away");
    }
    if (endpoint_ && ((polled[1].revents & POLLIN) != 0 || (http_due_us && NowUs() >= *http_due_us)))
      endpoint_->Serve();
    // Called on each pass, ready descriptors or not, so that work due by time is also served.
    if (modbus_) modbus_->Serve(std::span<const pollfd>(polled).subspan(kModbusFrom), NowUs());
    Tick(NowUs());
  }
  return true;
}

}  // namespace kestrane::fleet
