/*
 * Opens a print device for a printer entry by picking the first opener in a small table whose
 * network flag matches the entry, either a spooler queue or a raw TCP connection. Each opener
 * tells the plug-in of its attempt. The spooler device wraps a spooler submission and registers
 * each started job for following. The default WriteFile reads a file piece into a per-thread
 * buffer behind the job's head and sends both in one Write. RawPortAnswers keeps probe answers per
 * address under a mutex.
 */
#include "engine/print_device.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/text.h"
#include "common/thread_value.h"
#include "engine/printer_model.h"
#include "engine/spooler_monitor.h"
#include "platform/spooler.h"
#include "platform/spooler_submit.h"

namespace corvada {

namespace {

using Clock = std::chrono::steady_clock;

// The pieces a thread reads, kept for its next piece.
thread_local ThreadValue<std::vector<std::uint8_t>> t_readBuffer;

// ---- Spooler queue ----

class SpoolerDevice : public PrintDevice {
 public:
  // An empty queue name marks a failed open: IsConnected is then false and BeginJob refuses.
  SpoolerDevice(std::string queue, std::chrono::milliseconds ioTimeout) : m_queue(std::move(queue)) {
    m_job.SetWriteTimeLimit(ioTimeout);
  }

  bool IsConnected() const override { return !m_queue.empty(); }
  bool IsFollowedBySpooler() const override { return m_followed; }

  bool BeginJob(const DeviceJob& job) override {
    if (m_queue.empty()) return false;
    // Start answers 0 when no job was made.
    const std::uint32_t id = m_job.Start(m_queue, job.documentName);
    if (id == 0) return false;
    // Registered at once, so the job is followed even if this thread ends early.
    RegisterSpoolerJob(job.printerName.empty() ? m_queue : job.printerName, id, job.filePath,
                       job.hotFolderPath);
    // Set only after registration, so IsFollowedBySpooler turns true only once a BeginJob has
    // succeeded.
    m_followed = true;
    return true;
  }

  // All or nothing: done is 0 on failure and length on success. Progress is asked once, with the
  // whole length, so a cancel still leaves every byte accepted.
  WriteResult Write(const std::uint8_t* data, std::size_t length, const Progress& progress,
                    std::size_t& done) override {
    done = 0;
    if (!m_job.Write(data, length)) return WriteResult::Failed;
    done = length;
    return progress && progress(done) ? WriteResult::Cancelled : WriteResult::Done;
  }

  // The stop check is ignored; the wait lasts as long as the submission's Finish takes.
  bool Finish(const StopCheck&) override { return m_job.Finish(); }
  void Abort() override { m_job.Cancel(); }

  TextId BeginFailureText() const override { return TextId::MSG_ERR_STARTPAGEPRINTER; }
  TextId WriteFailureText() const override { return TextId::MSG_ERR_WRITETOPRINTER; }
  bool ServerUnreachable() const override { return m_job.ServerUnreachable(); }

 private:
  std::string m_queue;
  SpoolerSubmission m_job;
  bool m_followed = false;
};

// A device is made even when the open failed, with an empty queue name, so the caller always gets
// one that reports itself not connected.
DeviceOpenResult OpenSpoolerRoad(const DeviceOpenRequest& request) {
  PrinterHandle handle;
  const bool opened = handle.Open(WideToUtf8(request.identity->GetKey()));
  if (request.plugin) request.plugin->BeginPrint(*request.identity);
  DeviceOpenResult result;
  result.device =
      std::make_unique<SpoolerDevice>(opened ? handle.name() : std::string(), request.timings.ioTimeout);
  result.code = opened ? kConnectOk : kConnectFailed;
  // A library that does not load is no server that comes back.
  result.retryLater =
      !opened && SpoolerLibraryProblem().empty() &&
      (handle.status() == SpoolerStatus::Unavailable || handle.status() == SpoolerStatus::NotAnswering);
  return result;
}

DeviceOpenResult ConnectNetworkRoad(const DeviceOpenRequest& request) {
  RawSocketTarget target;
  target.host = WideToUtf8(request.identity->GetKey());
  target.port = request.entry->GetRawPort();
  target.wakeTimeoutSeconds = request.entry->GetWakeTimeoutSeconds();
  target.timings = request.timings;
  target.probe = request.probe;
  target.kept = request.kept;
  target.shouldStop = request.shouldStop;
  // The lambda refers to request, which lives only as long as this call.
  target.afterAttempt = [&request] {
    if (request.plugin) request.plugin->BeginPrint(*request.identity);
  };
  return ConnectRawSocketDevice(target);
}

struct DeviceRoad {
  bool network;
  DeviceOpenResult (*open)(const DeviceOpenRequest&);
};

// OpenPrintDevice takes the first entry whose network flag equals the entry's IsNetwork.
constexpr DeviceRoad kRoads[] = {
    {false, OpenSpoolerRoad},
    {true, ConnectNetworkRoad},
};

}  // namespace

// The buffer holds head first, then the file piece. Example: head 10, length 100, reads of 60 then
// 0 give one Write of 70 bytes; if 25 are accepted, headDone is 10 and done 15.
PrintDevice::WriteResult PrintDevice::WriteFile(int fd, std::uint64_t offset, std::size_t length,
                                                std::span<const std::uint8_t> head, const Progress& progress,
                                                std::size_t& headDone, std::size_t& done) {
  headDone = 0;
  done = 0;
  Push();
  std::vector<std::uint8_t>& buffer = t_readBuffer.Get();
  // The thread's buffer is reused, so a piece no larger than an earlier one needs no new
  // allocation.
  buffer.resize(head.size() + length);
  std::copy(head.begin(), head.end(), buffer.begin());
  std::uint8_t* const piece = buffer.data() + head.size();
  // A short read is not the end of the file: network and user-space file
  // systems hand out less than asked at any point. Only a read of nothing is.
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t n = pread(fd, piece + filled, length - filled, static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    // A read error returns before anything is written, with both counts at 0.
    if (n < 0) return WriteResult::ReadFailed;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Neither head nor file bytes: Done with done 0, which tells the caller the file ended.
  if (filled == 0 && head.empty()) return WriteResult::Done;
  Progress fileProgress;
  if (progress)
    fileProgress = [&](std::uint64_t accepted) {
      return progress(accepted > head.size() ? accepted - head.size() : 0);
    };
  std::size_t written = 0;
  const WriteResult result = Write(buffer.data(), head.size() + filled, fileProgress, written);
  headDone = std::min(written, head.size());
  done = written - headDone;
  return result;
}

std::optional<RawPortAnswer> RawPortAnswers::Find(const std::string& address,
                                                  Clock::time_point keptSince) const {
  std::lock_guard<std::mutex> hold(m_mutex);
  auto found = m_answers.find(address);
  if (found == m_answers.end()) return std::nullopt;
  const Entry& entry = found->second;
  // With the default runStart of time_point::max no entry passes the first test, so only the age
  // rule applies: with the default one-minute keep, a 30-second-old answer is returned.
  if (entry.taken >= keptSince || Clock::now() - entry.taken < m_keep) return entry.answer;
  return std::nullopt;
}

void RawPortAnswers::Keep(const std::string& address, RawPortAnswer answer) {
  std::lock_guard<std::mutex> hold(m_mutex);
  // Overwrites any earlier answer for the address and restarts its age.
  m_answers[address] = {Clock::now(), std::move(answer)};
}

DeviceOpenResult OpenPrintDevice(const DeviceOpenRequest& request) {
  // Either missing gives a result with a null device and kConnectFailed.
  if (!request.entry || !request.identity) return {};
  for (const DeviceRoad& road : kRoads) {
    if (road.network == request.entry->IsNetwork()) return road.open(request);
  }
  return {};
}

}  // namespace corvada
