#include "platform/spooler_submit.h"

#include "platform/cups_library.h"
#include "platform/spooler_connection.h"

namespace corvada {

struct SpoolerSubmission::Connection {
  struct HttpClose {
    void operator()(http_t* http) const { Cups().httpClose(http); }
  };
  std::unique_ptr<http_t, HttpClose> http;
  SpoolerRequestClock clock;
};

namespace {

struct IppDelete {
  void operator()(ipp_t* ipp) const { Cups().ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDelete>;

std::string LastCupsError(const char* fallback) {
  const char* text = LoadCups() ? Cups().cupsLastErrorString() : nullptr;
  return text && *text ? text : fallback;
}

std::chrono::milliseconds RequestLimit() { return std::chrono::milliseconds(GetSpoolerTimeLimit()); }

// Create-Job, asked on http itself: libcups' own cupsCreateJob looks the queue
// up over connections of its own first, which wait for a silent server without
// any limit of ours. Returns the job id, or 0; answered tells whether the
// server answered at all.
int CreateJob(http_t* http, const std::string& queue, const std::string& title, bool& answered) {
  const std::string uri = SpoolerPrinterUri(queue);
  ipp_t* request = NewUserRequest(IPP_OP_CREATE_JOB, "printer-uri", uri.c_str());
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  IppPtr response(Cups().cupsDoRequest(http, request, "/"));  // takes the request
  // libcups reports a server it could not reconnect to as unavailable, and a
  // connection that broke before any answer as an internal error without a
  // response; an answer with an error status (or an HTTP refusal) is the
  // server's word on the job.
  const ipp_status_t status = Cups().cupsLastError();
  answered =
      status != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE && (response || status != IPP_STATUS_ERROR_INTERNAL);
  if (!response || status > IPP_STATUS_OK_CONFLICTING) return 0;
  ipp_attribute_t* id = Cups().ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
  return id ? Cups().ippGetInteger(id, 0) : 0;
}

}  // namespace

SpoolerSubmission::SpoolerSubmission() : m_connection(std::make_unique<Connection>()) {}

std::string SpoolerSubmission::RequestError(const char* fallback) const {
  if (m_connection->clock.expired()) return SpoolerNotAnsweringText();
  return LastCupsError(fallback);
}

SpoolerSubmission::~SpoolerSubmission() {
  if (m_jobId != 0 && m_open) Cancel();
}

std::uint32_t SpoolerSubmission::Start(const std::string& queue, const std::string& title) {
  Cancel();
  m_error.clear();
  m_unreachable = false;
  m_queue = queue;
  m_jobId = 0;
  SpoolerProblem problem;
  http_t* http = ConnectSpoolerServer(&problem);
  if (!http) {
    m_error = problem.text;
    // A library that does not load is no server that comes back.
    m_unreachable = LoadCups() != nullptr;
    return 0;
  }
  m_connection->http.reset(http);
  m_connection->clock.Attach(http);
  m_connection->clock.Start(RequestLimit());
  bool answered = false;
  const int id = CreateJob(http, queue, title, answered);
  if (id <= 0) {
    m_unreachable = !answered || m_connection->clock.expired();
    m_error = RequestError("The print server did not create the job.");
    m_connection->http.reset();
    return 0;
  }
  m_jobId = static_cast<std::uint32_t>(id);
  m_connection->clock.Start(RequestLimit());
  if (Cups().cupsStartDocument(http, queue.c_str(), id, title.c_str(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    m_error = RequestError("The print server did not accept the document.");
    m_open = true;  // so Cancel removes the job that was created
    Cancel();
    m_jobId = 0;
    return 0;
  }
  m_open = true;
  return m_jobId;
}

bool SpoolerSubmission::Write(const void* data, std::size_t length) {
  if (!m_open || !m_connection->http) return false;
  if (length == 0) return true;
  // The job's data may take the server a while: the job's own limit.
  m_connection->clock.Start(m_writeLimit);
  if (Cups().cupsWriteRequestData(m_connection->http.get(), static_cast<const char*>(data), length) !=
      HTTP_STATUS_CONTINUE) {
    m_error = RequestError("Writing to the print server failed.");
    return false;
  }
  return true;
}

bool SpoolerSubmission::Finish() {
  if (!m_open || !m_connection->http) return false;
  m_connection->clock.Start(RequestLimit());
  const ipp_status_t status = Cups().cupsFinishDocument(m_connection->http.get(), m_queue.c_str());
  if (status > IPP_STATUS_OK_CONFLICTING) {
    m_error = RequestError("The print server did not accept the document.");
    Cancel();
    return false;
  }
  m_open = false;
  m_connection->http.reset();
  return true;
}

void SpoolerSubmission::Cancel() {
  const bool open = m_open;
  m_open = false;
  // Closing the connection breaks off the document; the job is then removed
  // over the thread's own connection.
  m_connection->http.reset();
  if (!open || m_jobId == 0) return;
  if (http_t* http = SpoolerConnection(nullptr)) {
    if (!Cups().cupsCancelJob2(http, m_queue.c_str(), static_cast<int>(m_jobId), 0) &&
        Cups().cupsLastError() >= IPP_STATUS_ERROR_INTERNAL)
      NoteSpoolerFailure();
  }
}

}  // namespace corvada
