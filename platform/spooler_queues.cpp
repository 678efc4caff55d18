#include "platform/spooler_queues.h"

#include <sys/mman.h>
#include <unistd.h>

#include "common/file_descriptor.h"
#include "platform/cups_library.h"
#include "platform/spooler_connection.h"

namespace corvada {

namespace {

// A PPD larger than this is not one an administrator wrote for us.
constexpr std::size_t kMaxPpdBytes = 16u << 20;

// The resource path of a queue's PPD, with the name as it is: libcups encodes
// the request line itself ('%', blanks and 8-bit bytes), so encoding it here
// too would ask for another file. CUPS refuses queue names with '/', '?' or
// '#', the characters that would end the path.
std::string PpdResource(const std::string& queue) { return "/printers/" + queue + ".ppd"; }

}  // namespace

bool ListSpoolerQueues(std::vector<SpoolerQueue>& queues, std::string* problem) {
  queues.clear();
  http_t* http = SpoolerConnection(problem);
  if (!http) return false;
  DestList dests(http);
  if (dests.count() == 0 && Cups().cupsLastError() > IPP_STATUS_OK_CONFLICTING &&
      Cups().cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    NoteSpoolerFailure();
    if (problem) *problem = LastSpoolerProblem().text;
    return false;
  }
  NoteSpoolerSuccess();
  std::string defaultName;
  for (int i = 0; i < dests.count(); ++i) {
    const cups_dest_t& dest = dests[i];
    if (!dest.name) continue;
    if (dest.is_default) defaultName = dest.name;
    if (dest.instance) continue;
    SpoolerQueue queue;
    queue.name = dest.name;
    if (const char* info = Cups().cupsGetOption("printer-info", dest.num_options, dest.options))
      queue.description = info;
    if (const char* uri = Cups().cupsGetOption("device-uri", dest.num_options, dest.options))
      queue.deviceUri = uri;
    queues.push_back(std::move(queue));
  }
  for (SpoolerQueue& queue : queues) queue.isDefault = !defaultName.empty() && queue.name == defaultName;
  return true;
}

std::vector<std::string> ReadQueuePpdValues(const std::string& queue, std::string_view keyword) {
  if (queue.empty() || keyword.empty()) return {};
  http_t* http = SpoolerConnection(nullptr);
  if (!http) return {};
  // Fetched into memory: nothing is left in a temporary folder, and a local
  // server's own copy of the file is never touched.
  FileDescriptor fd(::memfd_create("corvada-ppd", MFD_CLOEXEC));
  if (!fd.valid()) return {};
  http_status_t status = Cups().cupsGetFd(http, PpdResource(queue).c_str(), fd.get());
  if (status != HTTP_STATUS_OK) {
    if (status == HTTP_STATUS_ERROR) NoteSpoolerFailure();
    return {};
  }
  std::string text;
  if (::lseek(fd.get(), 0, SEEK_SET) != 0 ||
      ReadWholeDescriptor(fd.get(), text, kMaxPpdBytes) != ReadWholeResult::Ok || text.empty())
    return {};
  return ParsePpdKeywordValues(text, keyword);
}

std::vector<std::string> ParsePpdKeywordValues(std::string_view ppd, std::string_view keyword) {
  std::vector<std::string> values;
  if (keyword.empty()) return values;
  std::size_t pos = 0;
  while (pos < ppd.size()) {
    std::size_t end = ppd.find('\n', pos);
    if (end == std::string_view::npos) end = ppd.size();
    std::string_view line = ppd.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < keyword.size() + 2 || line[0] != '*' || line.substr(1, keyword.size()) != keyword ||
        line[keyword.size() + 1] != ':')
      continue;
    std::string_view value = line.substr(keyword.size() + 2);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Only a quoted value on one line counts; anything else is not ours.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.find('"') != std::string_view::npos) continue;
    values.emplace_back(value);
  }
  return values;
}

}  // namespace corvada
