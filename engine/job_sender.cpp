#include "engine/job_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/file_descriptor.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/plugin_context.h"

namespace corvada {

namespace {

// The progress and cancel state of one SendFiles run.
class RunState {
 public:
  RunState(const SendFilesRequest& request, std::uint64_t total) : m_request(request), m_total(total) {}

  bool Cancelled() const { return m_cancel; }
  void Cancel() { m_cancel = true; }
  bool ExternalCancel() const {
    return m_request.externalCancel && m_request.externalCancel->load(std::memory_order_relaxed);
  }

  std::uint64_t sent = 0;

  // Shows value bytes of the total; returns (and keeps) whether to cancel.
  bool ReportProgress(std::uint64_t value) {
    // A worker's cancel must also reach a write to a printer that has stopped
    // reading; this is asked on every wait of the socket.
    if (ExternalCancel()) m_cancel = true;
    if (!m_request.progress) return m_cancel;
    const double percent = static_cast<double>(value) * 100.0 / static_cast<double>(m_total);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", percent);
    if (m_request.progress->Update(Position(value), Utf8ToWide(text))) m_cancel = true;
    return m_cancel;
  }

  // Every byte of the file is handed over and the printer is still taking
  // them: a slow printer can read for minutes after the bar is full, which a
  // bare 100 % would show as done. Returns whether to cancel, as above.
  bool ReportPrinterTaking(std::uint64_t value) {
    if (ExternalCancel()) m_cancel = true;
    if (!m_request.progress) return m_cancel;
    if (m_request.progress->Update(Position(value), GetText(TextId::SEND_LBL_PRINTER_TAKING_JOB)))
      m_cancel = true;
    return m_cancel;
  }

  // While connecting: the progress display pulses and may cancel; a worker's
  // cancel stops the attempts too.
  bool ShouldStopConnecting() {
    if (ExternalCancel()) m_cancel = true;
    if (!m_cancel && m_request.progress) m_cancel = m_request.progress->Update(-1, std::u16string());
    return m_cancel;
  }

 private:
  // The bar's position (0 to 10000) for value bytes of the total.
  int Position(std::uint64_t value) const {
    const auto scaled = static_cast<unsigned __int128>(value) * 10000u / m_total;
    return static_cast<int>(std::min<unsigned __int128>(scaled, 10000));
  }

  const SendFilesRequest& m_request;
  std::uint64_t m_total;
  bool m_cancel = false;
};

// Records the outcome of a file's turn in the job history when nobody else
// will: the spooler monitor records only jobs it follows.
class DirectJobHistoryGuard {
 public:
  DirectJobHistoryGuard(const SendFilesRequest& request, const std::string& path, SendFilesResult& result)
      : m_request(request), m_path(path), m_result(result) {}
  ~DirectJobHistoryGuard() {
    if (!m_record || (m_device && m_device->IsFollowedBySpooler())) return;
    if (m_printed && m_request.callerRecordsPrinted) {
      m_result.printedToRecord.push_back(m_path);
      return;
    }
    WriteJobHistory(m_path, WideToUtf8(m_request.printer.GetDisplayName()), m_request.hotFolderPath,
                    m_printed);
  }
  DirectJobHistoryGuard(const DirectJobHistoryGuard&) = delete;
  DirectJobHistoryGuard& operator=(const DirectJobHistoryGuard&) = delete;

  void Watch(const PrintDevice* device) { m_device = device; }
  void Skip() { m_record = false; }
  void SetPrinted() { m_printed = true; }

 private:
  const SendFilesRequest& m_request;
  std::string m_path;
  SendFilesResult& m_result;
  const PrintDevice* m_device = nullptr;
  bool m_record = true;
  bool m_printed = false;
};

// The path the plug-in reads the file by. A name that is not UTF-8 would not
// survive the plug-in's UTF-16 text, so it gets the descriptor already held.
std::string PluginPathOf(const std::string& path, int fd) {
  if (IsValidUtf8(path)) return path;
  return "/proc/self/fd/" + std::to_string(fd);
}

// Text as UTF-8 that any reader takes: bytes that are not UTF-8 become U+FFFD.
std::string ValidUtf8(const std::string& text) {
  return IsValidUtf8(text) ? text : WideToUtf8(Utf8ToWide(text));
}

// The name the job goes by: the file's own name, whatever path the plug-in
// reads it through.
std::string DocumentNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return ValidUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

// A range up to this size is sent with the round's data in one write.
constexpr std::uint64_t kSmallRange = 64 * 1024;

// One file's job on an open device.
class JobSender {
 public:
  JobSender(const SendFilesRequest& request, RunState& run, PrintDevice& device, SavedCopy& copy)
      : m_request(request), m_run(run), m_device(device), m_copy(copy) {}

  // Sends the file; true when it all went to the printer and nothing was
  // cancelled. errorText receives the message for the user, if any, and
  // failure why it was not sent.
  bool SendFile(const SendFileItem& item, int fd, std::u16string& errorText, SendFailure& failure,
                bool& serverUnreachable) {
    // The spooler's job name is UTF-8 text; the history keeps the printer's
    // name as the user sees it.
    DeviceJob job{ValidUtf8(GetFileNameWithExt(item.path)), item.path, m_request.hotFolderPath,
                  WideToUtf8(m_request.printer.GetDisplayName())};
    if (!m_device.BeginJob(job)) {
      serverUnreachable = m_device.ServerUnreachable();
      // A caller that tries again later is not told of each attempt.
      if (!serverUnreachable || !m_request.retriesLater) errorText = GetText(m_device.BeginFailureText());
      failure = SendFailure::Refused;
      return false;
    }
    // The file's length as its job starts: ending before it means the file
    // was cut short while it was sent, and the printer has part of it.
    struct stat held {};
    if (item.fd == fd && item.size >= 0)
      held.st_size = item.size;  // the caller looked as it opened the file
    else if (::fstat(fd, &held) != 0)
      held.st_size = 0;
    m_sizeAtStart = held.st_size > 0 ? static_cast<std::uint64_t>(held.st_size) : 0;
    const bool ok = RunPasses(item, fd);
    if (!ok) {
      m_device.Abort();
      if (m_writeFailed) errorText = GetText(m_device.WriteFailureText());
      failure = m_run.Cancelled() ? SendFailure::Cancelled
                : m_writeFailed   ? DeviceFailure()
                : m_readFailed    ? SendFailure::Unreadable
                : m_cutShort      ? SendFailure::CutShort
                                  : SendFailure::PluginFailed;
      return false;
    }
    // Cancel and stop also end the wait for the printer to take the rest.
    if (!m_device.Finish([this] { return m_run.ReportPrinterTaking(m_run.sent); })) {
      if (m_run.Cancelled()) {
        failure = SendFailure::Cancelled;
      } else {
        errorText = GetText(m_device.WriteFailureText());
        failure = DeviceFailure();
      }
      return false;
    }
    return true;
  }

 private:
  // Why the printer did not take the job: it stopped answering, or it refused.
  SendFailure DeviceFailure() const {
    return m_device.TimedOut() ? SendFailure::TimedOut : SendFailure::Refused;
  }

  bool RunPasses(const SendFileItem& item, int fd) {
    ByteBuffer state;
    for (std::uint32_t pass = 0;; ++pass) {
      if (m_run.ExternalCancel()) m_run.Cancel();
      if (m_run.Cancelled()) return false;
      // A plug-in that never stops asking for rounds would hold the printer
      // for ever.
      if (pass >= m_request.timings.maxPasses) return false;
      PluginPrintRange range = kNoPrintRange;
      ByteBuffer out;
      const PluginJobDataAnswer status =
          m_request.plugin ? m_request.plugin->ProcessJobData(m_request.printer, PluginPathOf(item.path, fd),
                                                              DocumentNameOf(item.path), item.driverData,
                                                              range, out, state)
                           : std::nullopt;
      // The plug-in produced nothing it vouches for: the job is aborted, never
      // reported as printed.
      if (!status) return false;
      // Data of a round that also sends a small range goes with it in one
      // write: nothing of the job waits in the connection while the file is
      // read, and a small job is not split. Before a larger range it leaves
      // at once (the read pushes it), so that its first byte does not wait
      // for the read of a whole piece.
      const bool hasRange = range.first <= range.last;
      const bool withRange =
          hasRange && out.size() <= kSendPieceSize && range.last - range.first < kSmallRange;
      if (!out.empty() && !withRange && !SendData(out.data(), out.size())) return false;
      if (hasRange && !SendRange(fd, range,
                                 withRange ? std::span<const std::uint8_t>(out.data(), out.size())
                                           : std::span<const std::uint8_t>()))
        return false;
      if (*status != PLUGIN_STATUS_CONTINUE) return !m_run.Cancelled();
      // The plug-in's next round may take its time.
      m_device.Push();
    }
  }

  // Job data of the plug-in: it does not count as progress of the files.
  bool SendData(const std::uint8_t* data, std::size_t length) {
    if (m_run.ReportProgress(m_run.sent)) return false;
    for (std::size_t offset = 0; offset < length;) {
      const std::size_t piece = std::min(length - offset, kSendPieceSize);
      if (!Write(data + offset, piece)) return false;
      offset += piece;
      if (m_run.ReportProgress(m_run.sent)) return false;
    }
    return true;
  }

  // The file's bytes go from the descriptor held to the printer, piece by
  // piece, so that progress, cancel and the saved copy follow each piece;
  // head goes first, with the first piece.
  bool SendRange(int fd, const PluginPrintRange& range, std::span<const std::uint8_t> head) {
    std::uint64_t position = range.first;
    for (;;) {
      if (m_run.ExternalCancel()) m_run.Cancel();
      if (m_run.Cancelled()) return false;
      if (m_run.ReportProgress(m_run.sent)) return false;
      const std::uint64_t left = range.last - position;  // bytes after this one
      const std::size_t length =
          left >= kSendPieceSize - 1 ? kSendPieceSize : static_cast<std::size_t>(left + 1);
      const std::uint64_t base = m_run.sent;
      const auto progress = [&](std::uint64_t written) { return m_run.ReportProgress(base + written); };
      std::size_t headDone = 0;
      std::size_t done = 0;
      const PrintDevice::WriteResult result =
          m_device.WriteFile(fd, position, length, head, progress, headDone, done);
      // The copy holds exactly what reached the printer.
      if (m_copy.IsOpen()) {
        m_device.Push();  // writing the copy may take its time
        m_copy.Write(head.data(), headDone);
        m_copy.WriteFrom(fd, position, done);
      }
      head = {};
      m_run.sent += done;
      if (!Continue(result)) return false;
      if (done < length) {
        // The end of the file: whole only when it is no shorter than it was.
        const std::uint64_t end = position + done;
        if (end < m_sizeAtStart && end <= range.last) {
          m_cutShort = true;
          return false;
        }
        return true;
      }
      if (length > left) return true;  // last byte sent
      position += done;
      if (position > static_cast<std::uint64_t>(INT64_MAX)) return true;
    }
  }

  // Notes how a write ended; true when sending goes on.
  bool Continue(PrintDevice::WriteResult result) {
    if (result == PrintDevice::WriteResult::Failed) m_writeFailed = true;
    if (result == PrintDevice::WriteResult::ReadFailed) m_readFailed = true;
    if (result == PrintDevice::WriteResult::Cancelled) m_run.Cancel();
    return result == PrintDevice::WriteResult::Done && !m_run.Cancelled();
  }

  bool Write(const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    const auto progress = [this](std::uint64_t) { return m_run.ReportProgress(m_run.sent); };
    const PrintDevice::WriteResult result = m_device.Write(data, length, progress, done);
    // The copy holds exactly what reached the printer.
    if (m_copy.IsOpen()) {
      m_device.Push();  // writing the copy may take its time
      m_copy.Write(data, done);
    }
    return Continue(result);
  }

  const SendFilesRequest& m_request;
  RunState& m_run;
  PrintDevice& m_device;
  SavedCopy& m_copy;
  bool m_writeFailed = false;
  bool m_readFailed = false;  // a read of the file failed while it was sent
  bool m_cutShort = false;    // the file ended before the length it had as its job started
  std::uint64_t m_sizeAtStart = 0;
};

void RemoveFirstWithPath(std::deque<SendFileItem>& files, const std::string& path) {
  auto it = std::find_if(files.begin(), files.end(),
                         [&](const SendFileItem& item) { return PathsEqual(item.path, path); });
  if (it != files.end()) files.erase(it);
}

std::u16string PortUnavailableText(const SendFilesRequest& request) {
  std::u16string text =
      FormatText(TextId::MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER, request.printer.GetDisplayName());
  if (request.entry) {
    text += GetText(TextId::MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER_COLON);
    text += FormatText(TextId::MSG_LBL_ERROR_PRINTING_DISABLEDPORT,
                       Utf8ToWide(std::to_string(request.entry->GetRawPort())));
  }
  return text;
}

}  // namespace

std::string GetFileNameWithExt(const std::string& path) {
  std::string name;
  std::string extension;
  SplitPath(path, nullptr, &name, &extension);
  return name.empty() || extension.empty() ? path : name + extension;
}

SendingSessionHold::SendingSessionHold()
    : m_hold(std::string(kAppSettingsName),
             WideToUtf8(GetText(TextId::MSG_SHUTDOWNBLOCKREASON_HOTFOLDERSPRINTING))) {}

SendFilesResult SendFiles(const SendFilesRequest& request, std::deque<SendFileItem>& files) {
  SendFilesResult result;
  // The plug-in's calls for this printer describe it from the job's own entry.
  const ScopedJobPrinter jobPrinter(request.entry);
  struct Accepted {
    const SendFileItem* item;
    std::uint64_t size;
  };
  const std::shared_ptr<FileTypeList> types = request.plugin ? request.plugin->GetFileTypes() : nullptr;
  std::vector<Accepted> work;
  std::uint64_t total = 0;
  for (const SendFileItem& item : files) {
    if (!types || !types->IsSupported(item.path)) continue;
    std::int64_t size = item.size;
    if (item.fd < 0 || size < 0) {
      struct stat held {};
      if (item.fd >= 0 ? ::fstat(item.fd, &held) != 0 : !IsExistingFile(item.path)) continue;
      size = item.fd >= 0 ? held.st_size : GetFileSize64(item.path);
    }
    work.push_back({&item, size < 0 ? 0 : static_cast<std::uint64_t>(size)});
    total += work.back().size;
  }
  if (work.empty()) return result;
  // Workers hold it for their whole run.
  std::optional<SendingSessionHold> sessionHold;
  if (request.mode != SendMode::Worker) sessionHold.emplace();
  // Items leave the caller's queue as they are sent, so the work list holds
  // copies.
  std::vector<SendFileItem> items;
  items.reserve(work.size());
  for (const Accepted& accepted : work)
    items.push_back({accepted.item->path, accepted.item->driverData, accepted.item->fd, accepted.item->size});

  RunState run(request, total == 0 ? 1 : total);
  bool stop = false;
  bool skipped = false;
  std::size_t tried = 0;
  for (std::size_t i = 0; i < items.size() && !stop; ++i) {
    if (i > 0 && request.progress && !request.progress->StartNextFile()) {
      stop = true;
      break;
    }
    tried = i + 1;
    const SendFileItem& item = items[i];
    DeviceOpenResult opened;  // outlives the guard, which asks it who records the job
    DirectJobHistoryGuard history(request, item.path, result);

    // An unreadable file is never reported as printed, so it is never
    // recycled; the printer is not contacted for it. A file the worker
    // claimed is sent from the descriptor it holds; a hot folder's file that
    // became a link after it was checked is not followed out of the folder;
    // a file the user names is taken as the user's file manager shows it.
    FileDescriptor ownFile;
    if (item.fd < 0)
      ownFile = OpenRegularFileForReading(
          CanonicalPath(item.path), request.mode == SendMode::Worker ? FinalLink::Refuse : FinalLink::Follow);
    const int file = item.fd >= 0 ? item.fd : ownFile.get();
    if (file < 0) {
      run.sent += work[i].size;
      skipped = true;
      result.failures.push_back({item.path, SendFailure::Unreadable});
      continue;
    }

    DeviceOpenRequest open;
    open.identity = &request.printer;
    open.plugin = request.plugin.get();
    open.entry = request.entry.get();
    open.timings = request.timings;
    open.probe = request.probe;
    open.kept = request.keptRawPorts;
    open.shouldStop = [&run] { return run.ShouldStopConnecting(); };
    opened = OpenPrintDevice(open);
    history.Watch(opened.device.get());

    const SendFailure openFailure = run.Cancelled()   ? SendFailure::Cancelled
                                    : opened.timedOut ? SendFailure::TimedOut
                                                      : SendFailure::Refused;
    if (request.mode == SendMode::MainWindow && opened.code != kConnectOk) {
      result.errorText = opened.code == kConnectPortUnavailable ? PortUnavailableText(request)
                                                                : GetText(TextId::MSG_ERR_OPENPRINTER);
      history.Skip();  // the user is told at once
      result.failures.push_back({item.path, openFailure});
      stop = true;
      break;
    }
    if (!opened.device || !opened.device->IsConnected()) {
      const bool unreachable = opened.retryLater && !run.Cancelled();
      if (unreachable && request.retriesLater) history.Skip();  // tried again later
      result.failures.push_back({item.path, openFailure, unreachable});
      stop = true;
      break;
    }

    SavedCopy copy;
    // A copy that cannot be saved does not hold up the print.
    if (request.savedCopies.enabled)
      (void)copy.Open(request.savedCopies, MakeUniqueTimeStamp() + ".pdl", work[i].size);

    if (request.beforeFirstByte) request.beforeFirstByte();
    JobSender sender(request, run, *opened.device, copy);
    SendFailure failure = SendFailure::Refused;
    bool unreachable = false;
    if (sender.SendFile(item, file, result.errorText, failure, unreachable)) {
      RemoveFirstWithPath(files, item.path);
      history.SetPrinted();
      stop = run.Cancelled();
    } else {
      if (unreachable && request.retriesLater) history.Skip();  // tried again later
      result.failures.push_back({item.path, failure, unreachable});
      stop = true;
    }
  }
  for (std::size_t rest = tried; rest < items.size(); ++rest)
    result.failures.push_back({items[rest].path, SendFailure::NotTried});
  result.cancelled = run.Cancelled();
  if (!stop && request.progress) request.progress->Update(10000, u"100.0%");
  result.ok = !stop && !skipped;
  return result;
}

}  // namespace corvada
