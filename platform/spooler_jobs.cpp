/*
 * Tells the job monitor where one job stands: GetSpoolerJobState borrows this thread's connection
 * from SpoolerConnection, sends Get-Job-Attributes for the job's URI and maps the IPP job state
 * onto SpoolerJobState. Client errors about the job become Gone. Other failures are recorded
 * through NoteSpoolerFailure and become Unreachable, so a later call connects anew. For a pending
 * job, IsQueuePaused sends a second request on the same connection, asking the job's printer for
 * its state.
 */
#include "platform/spooler_jobs.h"

#include <memory>
#include <string>

#include "platform/cups_library.h"
#include "platform/spooler_connection.h"

namespace corvada {

namespace {

struct IppDelete {
  void operator()(ipp_t* ipp) const { Cups().ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDelete>;

// Whether the queue at printerUri is paused (printer-state stopped). False
// when the server does not say.
bool IsQueuePaused(http_t* http, const char* printerUri) {
  static const char* const kAttributes[] = {"printer-state"};
  ipp_t* request = NewUserRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", printerUri);
  Cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  IppPtr response(Cups().cupsDoRequest(http, request, "/"));  // takes the request
  // A missing response or a failed status counts as not paused, so the job stays Pending rather
  // than Unreachable, and this request is never recorded as a spooler failure.
  if (!response || Cups().cupsLastError() > IPP_STATUS_OK_CONFLICTING) return false;
  ipp_attribute_t* attr = Cups().ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
  return attr && Cups().ippGetInteger(attr, 0) == IPP_PSTATE_STOPPED;
}

}  // namespace

SpoolerJobState GetSpoolerJobState(std::uint32_t jobId) {
  http_t* http = SpoolerConnection(nullptr);
  if (!http) return SpoolerJobState::Unreachable;
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
  static const char* const kAttributes[] = {"job-state", "job-printer-uri"};
  ipp_t* request = NewUserRequest(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", uri.c_str());
  Cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  IppPtr response(Cups().cupsDoRequest(http, request, "/jobs/"));  // takes the request
  const ipp_status_t status = Cups().cupsLastError();
  if (status >= IPP_STATUS_ERROR_BAD_REQUEST && status < IPP_STATUS_ERROR_INTERNAL) {
    // A client error about this job (not found, purged, not ours to see) will
    // not go away by asking again.
    return SpoolerJobState::Gone;
  }
  if (!response || status > IPP_STATUS_OK_CONFLICTING) {
    NoteSpoolerFailure();
    return SpoolerJobState::Unreachable;
  }
  NoteSpoolerSuccess();
  ipp_attribute_t* attr = Cups().ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
  // A successful answer without job-state is treated as no answer, so the monitor simply asks
  // again later.
  if (!attr) return SpoolerJobState::Unreachable;
  switch (static_cast<ipp_jstate_t>(Cups().ippGetInteger(attr, 0))) {
    case IPP_JSTATE_PENDING: {
      // CUPS says nothing of a paused queue in the job's own state.
      ipp_attribute_t* queue = Cups().ippFindAttribute(response.get(), "job-printer-uri", IPP_TAG_URI);
      const char* uri = queue ? Cups().ippGetString(queue, 0, nullptr) : nullptr;
      return uri && IsQueuePaused(http, uri) ? SpoolerJobState::Paused : SpoolerJobState::Pending;
    }
    case IPP_JSTATE_HELD:
      return SpoolerJobState::Held;
    case IPP_JSTATE_PROCESSING:
      return SpoolerJobState::Processing;
    case IPP_JSTATE_STOPPED:
      return SpoolerJobState::Stopped;
    case IPP_JSTATE_CANCELED:
      return SpoolerJobState::Canceled;
    case IPP_JSTATE_ABORTED:
      return SpoolerJobState::Aborted;
    case IPP_JSTATE_COMPLETED:
      return SpoolerJobState::Completed;
  }
  // Reached only for a job-state value outside the seven handled cases.
  return SpoolerJobState::Unreachable;
}

}  // namespace corvada
