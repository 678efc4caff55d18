/*
 * Gives each thread its own reused libcups connection to the print server, with a per-request
 * deadline that libcups checks through a callback, and records per thread why the last operation
 * failed. Each operation takes its connection from SpoolerConnection, which reconnects when the
 * server, port or encryption setting changed and restarts the deadline. Afterwards it reports
 * NoteSpoolerSuccess or NoteSpoolerFailure, and the failure path sorts the cause and drops
 * connections that broke or timed out. OpenPrinterByName resolves a name to one queue, and
 * PrinterHandle keeps that name and caches the queue's attributes once fetched.
 */
#include "platform/spooler.h"

#include <errno.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <vector>

#include "common/text.h"
#include "common/text_table.h"
#include "common/thread_value.h"
#include "platform/cups_library.h"
#include "platform/spooler_connection.h"

namespace corvada {

namespace {

// Lets a unique_ptr own a connection, so resetting or destroying it closes the connection through
// the loaded library.
struct HttpClose {
  void operator()(http_t* http) const { Cups().httpClose(http); }
};

// Remembers the server, port and encryption the connection was made with, so SpoolerConnection can
// tell when the client configuration has moved on; the clock is attached to this connection's
// waits.
struct ThreadConnection {
  std::unique_ptr<http_t, HttpClose> http;
  std::string server;
  int port = 0;
  http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
  SpoolerRequestClock clock;
};

// Made on first use: a thread_local with a destructor would register it under
// the loader's lock (see common/thread_value.h).
thread_local ThreadValue<ThreadConnection> t_connection;
// What LastSpoolerProblem returns; each operation overwrites it on success or failure.
thread_local ThreadValue<SpoolerProblem> t_problem;

constexpr int kDefaultTimeLimitMs = 5000;
// Shared by all threads and atomic, since any thread may set it; it is read at each connect and at
// the start of each request.
std::atomic<int> g_timeLimitMs{kDefaultTimeLimitMs};
// How long libcups waits before it asks the clock again: what a request may
// run past its limit.
constexpr double kWaitSliceSeconds = 0.25;

struct IppDelete {
  void operator()(ipp_t* ipp) const { Cups().ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDelete>;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

std::string UnavailableText(const std::string& server, const char* reason) {
  if (!reason || !*reason)
    return WideToUtf8(FormatText(TextId::MSG_LBL_PRINTSERVER_UNREACHABLE, Utf8ToWide(server)));
  const std::u16string arguments[] = {Utf8ToWide(server), Utf8ToWide(reason)};
  return WideToUtf8(FormatText(TextId::MSG_LBL_PRINTSERVER_UNREACHABLE_REASON, arguments));
}

}  // namespace

// A due time of max means an attached connection never expires until Start sets a deadline. The
// clock's own address is handed to libcups as callback data, so it must stay alive as long as the
// connection it is attached to.
void SpoolerRequestClock::Attach(http_t* http) {
  m_due = std::chrono::steady_clock::time_point::max();
  m_expired = false;
  Cups().httpSetTimeout(http, kWaitSliceSeconds, &SpoolerRequestClock::KeepWaiting, this);
}

// With the default 5000 ms limit, libcups asks KeepWaiting about every 0.25 s, so about 20 times
// before the deadline passes.
void SpoolerRequestClock::Start(std::chrono::milliseconds limit) {
  m_due = std::chrono::steady_clock::now() + limit;
  m_expired = false;
}

namespace {
// Asked on the waiting thread itself: libcups calls the clock there.
thread_local const std::atomic<bool>* t_waitStop = nullptr;
}  // namespace

// Only the latest one counts on a thread, because construction overwrites the pointer and
// destruction clears it.
SpoolerWaitStop::SpoolerWaitStop(const std::atomic<bool>& stop) { t_waitStop = &stop; }

SpoolerWaitStop::~SpoolerWaitStop() { t_waitStop = nullptr; }

// Returning 1 keeps libcups waiting and 0 makes it give up. Setting m_expired lets
// NoteSpoolerFailure report NotAnswering rather than whatever error libcups then leaves behind.
int SpoolerRequestClock::KeepWaiting(http_t*, void* data) {
  auto* clock = static_cast<SpoolerRequestClock*>(data);
  const bool stopped = t_waitStop && t_waitStop->load();
  if (!stopped && std::chrono::steady_clock::now() < clock->m_due) return 1;
  clock->m_expired = true;
  return 0;
}

// A name beginning with '/' is a local socket path and takes no port; a host name with port 631
// gives "localhost:631".
std::string SpoolerServerName() {
  if (!LoadCups()) return {};
  const char* server = Cups().cupsServer();
  std::string name = server ? server : "";
  if (!name.empty() && name[0] != '/') {
    name += ':';
    name += std::to_string(Cups().ippPort());
  }
  return name;
}

std::string SpoolerNotAnsweringText() {
  return WideToUtf8(FormatText(TextId::MSG_LBL_PRINTSERVER_NOTANSWERING, Utf8ToWide(SpoolerServerName())));
}

// errno is cleared first, so a value left over from earlier calls is not taken as the reason. The
// caller owns the returned connection.
http_t* ConnectSpoolerServer(SpoolerProblem* problem) {
  std::string error;
  if (!LoadCups(&error)) {
    if (problem) *problem = {SpoolerStatus::Unavailable, error};
    return nullptr;
  }
  const char* server = Cups().cupsServer();
  errno = 0;
  http_t* http = Cups().httpConnect2(server ? server : "", Cups().ippPort(), nullptr, AF_UNSPEC,
                                     Cups().cupsEncryption(), 1, g_timeLimitMs.load(), nullptr);
  if (!http && problem) {
    // A server that lets the connection wait is there but busy or stuck;
    // one that refuses it is not running.
    const bool timedOut = errno == ETIMEDOUT || errno == EINPROGRESS || errno == EAGAIN;
    *problem = timedOut
                   ? SpoolerProblem{SpoolerStatus::NotAnswering, SpoolerNotAnsweringText()}
                   : SpoolerProblem{SpoolerStatus::Unavailable,
                                    UnavailableText(SpoolerServerName(), errno ? strerror(errno) : nullptr)};
  }
  return http;
}

// On a missing library, error may be null, so the recorded problem falls back to
// SpoolerLibraryProblem for its text.
http_t* SpoolerConnection(std::string* error) {
  ThreadConnection& c = t_connection.Get();
  if (!LoadCups(error)) {
    t_problem.Get() = {SpoolerStatus::Unavailable, error ? *error : SpoolerLibraryProblem()};
    return nullptr;
  }
  const char* serverText = Cups().cupsServer();
  std::string server = serverText ? serverText : "";
  int port = Cups().ippPort();
  http_encryption_t encryption = Cups().cupsEncryption();
  // A changed CUPS_SERVER, port or encryption makes the cached connection point at the wrong
  // place, so it is closed and made anew.
  if (c.http && (c.server != server || c.port != port || c.encryption != encryption)) c.http.reset();
  if (!c.http) {
    http_t* http = ConnectSpoolerServer(&t_problem.Get());
    if (!http) {
      if (error) *error = t_problem.Get().text;
      return nullptr;
    }
    c.http.reset(http);
    c.clock.Attach(http);
    c.server = server;
    c.port = port;
    c.encryption = encryption;
  }
  // Restarted on every call, so each operation gets the full limit instead of sharing one counted
  // from when the connection was made.
  c.clock.Start(std::chrono::milliseconds(g_timeLimitMs.load()));
  return c.http.get();
}

// The order decides the cause. An expired clock comes first, then a library that did not load,
// then server-side errors. Those three drop the connection. Any other error means the server
// answered, so it becomes Failed and the connection is kept by the early return.
SpoolerStatus NoteSpoolerFailure() {
  ThreadConnection& c = t_connection.Get();
  if (c.http && c.clock.expired()) {
    t_problem.Get() = {SpoolerStatus::NotAnswering, SpoolerNotAnsweringText()};
  } else if (!LoadCups()) {
    t_problem.Get() = {SpoolerStatus::Unavailable, SpoolerLibraryProblem()};
  } else if (Cups().cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
             Cups().cupsLastError() >= IPP_STATUS_ERROR_INTERNAL) {
    t_problem.Get() = {SpoolerStatus::Unavailable,
                       UnavailableText(SpoolerServerName(), Cups().cupsLastErrorString())};
  } else {
    const char* text = Cups().cupsLastErrorString();
    t_problem.Get() = {SpoolerStatus::Failed,
                       text && *text ? text : WideToUtf8(GetText(TextId::MSG_LBL_PRINTSERVER_REFUSED))};
    return t_problem.Get().status;
  }
  // A connection that broke or hangs: the next call connects anew.
  c.http.reset();
  return t_problem.Get().status;
}

void NoteSpoolerSuccess() { t_problem.Get() = {}; }

SpoolerProblem LastSpoolerProblem() { return t_problem.Get(); }

std::string SpoolerLibraryProblem() {
  std::string error;
  return LoadCups(&error) ? std::string() : error;
}

// Zero or a negative value restores the default, so 0 gives 5000.
void SetSpoolerTimeLimit(int milliseconds) {
  g_timeLimitMs = milliseconds > 0 ? milliseconds : kDefaultTimeLimitMs;
}

int GetSpoolerTimeLimit() { return g_timeLimitMs.load(); }

void DropSpoolerConnection() { t_connection.Get().http.reset(); }

// The queue name is coded into the path, as libcups URI assembly does under HTTP_URI_CODING_ALL.
std::string SpoolerPrinterUri(const std::string& queue) {
  if (!LoadCups()) return {};
  char uri[HTTP_MAX_URI];
  Cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", Cups().ippPort(),
                          "/printers/%s", queue.c_str());
  return uri;
}

OpenedPrinter OpenPrinterByName(std::string_view name, bool /*useAccess*/) {
  OpenedPrinter result;
  if (name.empty()) {
    result.status = SpoolerStatus::NoName;
    result.error = "No printer name was given.";
    return result;
  }
  http_t* http = SpoolerConnection(&result.error);
  if (!http) {
    result.status = LastSpoolerProblem().status;
    return result;
  }
  DestList dests(http);
  // An empty list counts as a failure only with an error status; NOT_FOUND with no list means the
  // server has no queues, which ends below as NotFound.
  if (dests.count() == 0 && Cups().cupsLastError() > IPP_STATUS_OK_CONFLICTING &&
      Cups().cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    result.status = NoteSpoolerFailure();
    result.error = LastSpoolerProblem().text;
    return result;
  }
  NoteSpoolerSuccess();

  std::vector<std::string> candidates;
  for (int i = 0; i < dests.count(); ++i) {
    const cups_dest_t& dest = dests[i];
    // An exact match returns at once even after prefix candidates were collected. With name
    // "office" and queues "Office_2" and "office", it opens "office". With only "Office_2" and
    // "Office_3", it is Ambiguous and the error lists both.
    if (dest.instance || !dest.name) continue;
    std::string_view queue = dest.name;
    if (queue.size() == name.size() && CompareNoCase(queue, name) == 0) {
      result.status = SpoolerStatus::Ok;
      result.name = dest.name;
      return result;
    }
    if (StartsWithNoCase(queue, name)) candidates.emplace_back(queue);
  }
  if (candidates.size() == 1) {
    result.status = SpoolerStatus::Ok;
    result.name = candidates.front();
    return result;
  }
  if (candidates.empty()) {
    result.status = SpoolerStatus::NotFound;
    result.error = "The printer \"" + std::string(name) + "\" does not exist.";
  } else {
    result.status = SpoolerStatus::Ambiguous;
    result.error = "The printer name \"" + std::string(name) + "\" fits several printers:";
    for (const auto& c : candidates) result.error += " \"" + c + "\"";
    result.error += ".";
  }
  return result;
}

// Closing first means a failed open leaves no old name or cached info behind. An empty name fails
// without contacting the server and leaves the error text empty.
bool PrinterHandle::Open(std::string_view name) {
  Close();
  if (name.empty()) {
    m_status = SpoolerStatus::NoName;
    return false;
  }
  OpenedPrinter opened = OpenPrinterByName(name, true);
  m_status = opened.status;
  m_error = std::move(opened.error);
  m_name = std::move(opened.name);
  return IsOpen();
}

// The status goes back to NotFound, the same as a default-constructed handle.
void PrinterHandle::Close() {
  m_name.clear();
  m_info.reset();
  m_error.clear();
  m_status = SpoolerStatus::NotFound;
}

namespace {

// Takes the first value of the attribute whatever its tag, and an empty string when it is absent
// or not a string.
std::string TextOf(ipp_t* response, const char* name) {
  ipp_attribute_t* attr = Cups().ippFindAttribute(response, name, IPP_TAG_ZERO);
  const char* text = attr ? Cups().ippGetString(attr, 0, nullptr) : nullptr;
  return text ? text : "";
}

}  // namespace

// A failed fetch caches nothing but updates status and error, so the next call asks the server
// again. A successful one is kept until Close or Open.
const PrinterInfo2* PrinterHandle::GetInfo2() {
  if (m_info) return &*m_info;
  if (!IsOpen()) return nullptr;
  http_t* http = SpoolerConnection(&m_error);
  if (!http) {
    m_status = LastSpoolerProblem().status;
    return nullptr;
  }
  // Asking only for these keeps the response to the fields read below.
  static const char* const kAttributes[] = {
      "printer-name",           "printer-uri-supported", "device-uri",
      "printer-make-and-model", "printer-info",          "printer-location",
      "printer-state",          "printer-state-reasons", "printer-is-accepting-jobs",
      "printer-is-shared",      "queued-job-count"};
  std::string uri = SpoolerPrinterUri(m_name);
  ipp_t* request = NewUserRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", uri.c_str());
  Cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  IppPtr response(Cups().cupsDoRequest(http, request, "/"));  // takes the request
  // Statuses up to OK_CONFLICTING are successes; anything above, or no response at all, is sorted
  // by NoteSpoolerFailure.
  if (!response || Cups().cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    m_status = NoteSpoolerFailure();
    m_error = LastSpoolerProblem().text;
    return nullptr;
  }
  NoteSpoolerSuccess();
  PrinterInfo2 info;
  info.serverName = SpoolerServerName();
  info.printerName = TextOf(response.get(), "printer-name");
  // A server that leaves out printer-name still yields the queue name the handle opened.
  if (info.printerName.empty()) info.printerName = m_name;
  info.printerUri = TextOf(response.get(), "printer-uri-supported");
  info.portName = TextOf(response.get(), "device-uri");
  info.driverName = TextOf(response.get(), "printer-make-and-model");
  info.comment = TextOf(response.get(), "printer-info");
  info.location = TextOf(response.get(), "printer-location");
  if (ipp_attribute_t* a = Cups().ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM))
    info.state = Cups().ippGetInteger(a, 0);
  if (ipp_attribute_t* a =
          Cups().ippFindAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD)) {
    // Every value is joined with commas, for example "media-empty,paused"; values without a string
    // are skipped.
    for (int i = 0; i < Cups().ippGetCount(a); ++i) {
      if (const char* reason = Cups().ippGetString(a, i, nullptr)) {
        if (!info.stateReasons.empty()) info.stateReasons += ",";
        info.stateReasons += reason;
      }
    }
  }
  if (ipp_attribute_t* a =
          Cups().ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
    info.acceptingJobs = Cups().ippGetBoolean(a, 0) != 0;
  if (ipp_attribute_t* a = Cups().ippFindAttribute(response.get(), "printer-is-shared", IPP_TAG_BOOLEAN))
    info.shared = Cups().ippGetBoolean(a, 0) != 0;
  if (ipp_attribute_t* a = Cups().ippFindAttribute(response.get(), "queued-job-count", IPP_TAG_INTEGER))
    info.jobs = Cups().ippGetInteger(a, 0);
  m_status = SpoolerStatus::Ok;
  m_error.clear();
  m_info = std::move(info);
  return &*m_info;
}

}  // namespace corvada
