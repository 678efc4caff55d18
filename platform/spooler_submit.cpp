#include "platform/spooler_submit.h"

#include "platform/cups_library.h"
#include "platform/spooler_connection.h"

struct SpoolerSubmission::Connection {
  struct HttpClose {
    void operator()(http_t* http) const { Cups().httpClose(http); }
  };
  std::unique_ptr<http_t, HttpClose> http;
};

namespace {

std::string LastCupsError(const char* fallback) {
  const char* text = LoadCups() ? Cups().cupsLastErrorString() : nullptr;
  return text && *text ? text : fallback;
}

}  // namespace

SpoolerSubmission::SpoolerSubmission() : m_connection(std::make_unique<Connection>()) {}

SpoolerSubmission::~SpoolerSubmission() {
  if (m_jobId != 0 && m_open) Cancel();
}

std::uint32_t SpoolerSubmission::Start(const std::string& queue, const std::string& title) {
  Cancel();
  m_error.clear();
  m_queue = queue;
  m_jobId = 0;
  if (!LoadCups(&m_error)) return 0;
  const char* server = Cups().cupsServer();
  http_t* http = Cups().httpConnect2(server ? server : "", Cups().ippPort(), nullptr, AF_UNSPEC,
                                     Cups().cupsEncryption(), 1, 30000, nullptr);
  if (!http) {
    m_error = "The print server " + SpoolerServerName() + " cannot be reached.";
    return 0;
  }
  m_connection->http.reset(http);
  const int id = Cups().cupsCreateJob(http, queue.c_str(), title.c_str(), 0, nullptr);
  if (id <= 0) {
    m_error = LastCupsError("The print server did not create the job.");
    m_connection->http.reset();
    return 0;
  }
  m_jobId = static_cast<std::uint32_t>(id);
  if (Cups().cupsStartDocument(http, queue.c_str(), id, title.c_str(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    m_error = LastCupsError("The print server did not accept the document.");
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
  if (Cups().cupsWriteRequestData(m_connection->http.get(), static_cast<const char*>(data), length) !=
      HTTP_STATUS_CONTINUE) {
    m_error = LastCupsError("Writing to the print server failed.");
    return false;
  }
  return true;
}

bool SpoolerSubmission::Finish() {
  if (!m_open || !m_connection->http) return false;
  const ipp_status_t status = Cups().cupsFinishDocument(m_connection->http.get(), m_queue.c_str());
  if (status > IPP_STATUS_OK_CONFLICTING) {
    m_error = LastCupsError("The print server did not accept the document.");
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
      DropSpoolerConnection();
  }
}
