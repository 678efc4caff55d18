#include "platform/printer_watch.h"

#include <cups/cups.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/cups_library.h"
#include "platform/spooler_connection.h"
#include "platform/spooler_queues.h"

namespace corvada {

namespace {

using Clock = std::chrono::steady_clock;

struct HttpClose {
  void operator()(http_t* http) const { Cups().httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
  void operator()(ipp_t* ipp) const { Cups().ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDelete>;

// Used when the server does not say how often to ask, and the bounds put on
// what it says, so a strange answer neither floods it nor stalls the list.
constexpr std::chrono::seconds kDefaultGetInterval{60};
constexpr std::chrono::seconds kMinGetInterval{1};
constexpr std::chrono::seconds kMaxGetInterval{300};

// The watch thread's one connection at a time, and the limit of each of its
// requests.
thread_local SpoolerRequestClock t_clock;
thread_local std::chrono::milliseconds t_requestLimit{5000};

HttpPtr Connect(std::chrono::milliseconds limit) {
  const int msec = static_cast<int>(limit.count());
  // Without the library there is no server to follow: the caller polls, and
  // the queue listing reports the same.
  const CupsLibrary* cups = LoadCups();
  if (!cups) return nullptr;
  HttpPtr http(cups->httpConnect2(cups->cupsServer(), cups->ippPort(), nullptr, AF_UNSPEC,
                                  cups->cupsEncryption(), 1, msec, nullptr));
  if (http) t_clock.Attach(http.get());
  t_requestLimit = limit;
  return http;
}

// A request about the server as a whole, from the user running the program.
ipp_t* NewServerRequest(ipp_op_t operation) {
  return NewUserRequest(operation, "printer-uri", "ipp://localhost/");
}

enum class Outcome {
  Ok,
  Refused,      // the server answered with an error
  Unreachable,  // no answer: the connection is no good any more
};

Outcome Send(http_t* http, ipp_t* request, IppPtr& response) {
  t_clock.Start(t_requestLimit);
  response.reset(Cups().cupsDoRequest(http, request, "/"));
  if (!response) return Outcome::Unreachable;
  return Cups().ippGetStatusCode(response.get()) <= IPP_STATUS_OK_CONFLICTING ? Outcome::Ok
                                                                              : Outcome::Refused;
}

int IntegerAttribute(ipp_t* ipp, const char* name, int fallback) {
  ipp_attribute_t* attribute = Cups().ippFindAttribute(ipp, name, IPP_TAG_INTEGER);
  return attribute ? Cups().ippGetInteger(attribute, 0) : fallback;
}

// Half-way through the lease, less a second: the server counts whole seconds.
Clock::time_point RenewalTime(std::chrono::seconds lease) {
  return Clock::now() + std::max(lease / 2 - std::chrono::seconds(1), std::chrono::seconds(0));
}

// One server-wide subscription and the state of pulling its events.
struct Subscription {
  int id = 0;
  int nextSequence = 1;
  std::chrono::seconds lease{0};
  Clock::time_point renewAt;
  std::chrono::milliseconds getInterval = kDefaultGetInterval;
};

Outcome Subscribe(http_t* http, std::chrono::seconds lease, Subscription& subscription) {
  static const char* const kEvents[] = {"printer-added", "printer-deleted", "printer-modified"};
  ipp_t* request = NewServerRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
  Cups().ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 3, nullptr, kEvents);
  Cups().ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                      "ippget");
  Cups().ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                       static_cast<int>(lease.count()));
  IppPtr response;
  const Outcome outcome = Send(http, request, response);
  if (outcome != Outcome::Ok) return outcome;
  const int id = IntegerAttribute(response.get(), "notify-subscription-id", 0);
  if (id <= 0) return Outcome::Refused;
  subscription = Subscription{};
  subscription.id = id;
  // The server may grant less than asked; 0 is a lease without end.
  subscription.lease = std::chrono::seconds(
      IntegerAttribute(response.get(), "notify-lease-duration", static_cast<int>(lease.count())));
  subscription.renewAt = RenewalTime(subscription.lease);
  return Outcome::Ok;
}

Outcome Renew(http_t* http, std::chrono::seconds lease, Subscription& subscription) {
  ipp_t* request = NewServerRequest(IPP_OP_RENEW_SUBSCRIPTION);
  Cups().ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                       subscription.id);
  Cups().ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                       static_cast<int>(lease.count()));
  IppPtr response;
  const Outcome outcome = Send(http, request, response);
  if (outcome == Outcome::Ok) {
    subscription.lease = std::chrono::seconds(
        IntegerAttribute(response.get(), "notify-lease-duration", static_cast<int>(lease.count())));
    subscription.renewAt = RenewalTime(subscription.lease);
  }
  return outcome;
}

void Cancel(http_t* http, int id) {
  ipp_t* request = NewServerRequest(IPP_OP_CANCEL_SUBSCRIPTION);
  Cups().ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
  IppPtr response;
  Send(http, request, response);
}

// Pulls the events queued since the last pull; changed tells whether there
// were any.
Outcome Pull(http_t* http, Subscription& subscription, bool& changed) {
  changed = false;
  ipp_t* request = NewServerRequest(IPP_OP_GET_NOTIFICATIONS);
  Cups().ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids",
                       subscription.id);
  Cups().ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers",
                       subscription.nextSequence);
  IppPtr response;
  const Outcome outcome = Send(http, request, response);
  if (outcome != Outcome::Ok) return outcome;
  for (ipp_attribute_t* attribute = Cups().ippFirstAttribute(response.get()); attribute;
       attribute = Cups().ippNextAttribute(response.get())) {
    if (Cups().ippGetGroupTag(attribute) != IPP_TAG_EVENT_NOTIFICATION ||
        Cups().ippGetValueTag(attribute) != IPP_TAG_INTEGER)
      continue;
    const char* name = Cups().ippGetName(attribute);
    if (!name || std::string_view(name) != "notify-sequence-number") continue;
    const int sequence = Cups().ippGetInteger(attribute, 0);
    if (sequence >= subscription.nextSequence) {
      changed = true;
      subscription.nextSequence = sequence + 1;
    }
  }
  const std::chrono::seconds interval(
      IntegerAttribute(response.get(), "notify-get-interval", static_cast<int>(kDefaultGetInterval.count())));
  subscription.getInterval = std::clamp(interval, kMinGetInterval, kMaxGetInterval);
  return Outcome::Ok;
}

}  // namespace

PrinterWatch::PrinterWatch(std::function<void()> onChange, PrinterWatchTimings timings)
    : m_onChange(std::move(onChange)), m_timings(timings) {}

PrinterWatch::~PrinterWatch() { Stop(); }

void PrinterWatch::Start(bool forcePolling) {
  if (m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = false;
  }
  m_waitStop = false;
  m_forcePolling = forcePolling;
  m_mode = Mode::Starting;
  m_thread = std::thread(&PrinterWatch::Run, this);
}

void PrinterWatch::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_waitStop = true;
  m_wake.notify_all();
  m_thread.join();
  m_mode = Mode::Stopped;
}

bool PrinterWatch::Sleep(std::chrono::milliseconds period) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return !m_wake.wait_for(lock, period, [this] { return m_stopping; });
}

void PrinterWatch::Run() {
  const SpoolerWaitStop waitStop(m_waitStop);
  HttpPtr http;
  Subscription subscription;
  // Set when events may have been missed (the subscription was lost): the
  // next subscription reports a change, so nothing waits for the next event.
  bool missed = false;
  // Whether the last subscription failed for want of an answer; polling that
  // reaches the server again then subscribes at once.
  bool unreachable = false;
  // Set while the server cannot be reached, from the start on: the list its
  // owner holds was made without it, so its first answer is a change.
  bool away = false;
  Clock::time_point subscribeAt = Clock::now();
  std::vector<SpoolerQueue> known;
  bool haveKnown = false;

  auto report = [this] {
    if (m_onChange) m_onChange();
  };
  auto lose = [&](Outcome outcome) {
    subscription = Subscription{};
    m_subscriptionId = 0;
    missed = true;
    if (outcome == Outcome::Unreachable) http.reset();
    subscribeAt = Clock::now();
  };
  auto answered = [&] {
    if (away) missed = true;
    away = false;
  };

  for (;;) {
    std::chrono::milliseconds wait = m_timings.pollInterval;
    if (subscription.id == 0 && !m_forcePolling && Clock::now() >= subscribeAt) {
      if (!http) http = Connect(m_timings.requestLimit);
      const Outcome outcome =
          http ? Subscribe(http.get(), m_timings.lease, subscription) : Outcome::Unreachable;
      if (outcome != Outcome::Unreachable) answered();
      if (outcome == Outcome::Ok) {
        m_subscriptionId = subscription.id;
        m_mode = Mode::Subscribed;
        unreachable = false;
        haveKnown = false;
        if (missed) report();
        missed = false;
      } else {
        if (outcome == Outcome::Unreachable) http.reset();
        unreachable = outcome == Outcome::Unreachable;
        away |= unreachable;
        subscribeAt = Clock::now() + m_timings.resubscribeInterval;
        m_mode = Mode::Polling;
      }
    }

    if (subscription.id != 0) {
      bool changed = false;
      auto ask = [&] {
        Outcome outcome = Outcome::Ok;
        if (subscription.lease.count() > 0 && Clock::now() >= subscription.renewAt)
          outcome = Renew(http.get(), m_timings.lease, subscription);
        if (outcome == Outcome::Ok) outcome = Pull(http.get(), subscription, changed);
        return outcome;
      };
      Outcome outcome = ask();
      if (outcome == Outcome::Unreachable) {
        // The server closes idle connections; the subscription lives on.
        http = Connect(m_timings.requestLimit);
        if (http) outcome = ask();
      }
      if (outcome != Outcome::Ok) {
        // Gone (the server restarted or the lease ran out) or no answer: poll
        // until a new subscription holds.
        lose(outcome);
        m_mode = Mode::Polling;
        continue;
      }
      if (changed) report();
      wait = m_timings.notifyInterval.count() > 0
                 ? m_timings.notifyInterval
                 : std::chrono::duration_cast<std::chrono::milliseconds>(subscription.getInterval);
    } else {
      m_mode = Mode::Polling;
      std::vector<SpoolerQueue> queues;
      if (ListSpoolerQueues(queues)) {
        answered();
        if ((haveKnown && known != queues) || missed) report();
        missed = false;
        known = std::move(queues);
        haveKnown = true;
        if (unreachable) subscribeAt = Clock::now();
      } else {
        away = true;
      }
    }
    if (!Sleep(wait)) break;
  }

  if (subscription.id != 0 && http) Cancel(http.get(), subscription.id);
  m_subscriptionId = 0;
  DropSpoolerConnection();
}

}  // namespace corvada
