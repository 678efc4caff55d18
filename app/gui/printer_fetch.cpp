/*
 * Runs the printer query on a worker thread that the constructor starts. Each pass of Run
 * enumerates the server's queues, merges them with the stored printers into a Result, keeps the
 * first Result under the mutex for WaitForFirst, and hands every Result to onResult. Passes repeat
 * every retry interval until the server answers, or until the destructor sets both stop flags and
 * joins.
 */
#include "app/gui/printer_fetch.h"

#include <algorithm>
#include <deque>
#include <set>
#include <system_error>

#include "engine/config_persistence.h"
#include "engine/local_printers.h"
#include "platform/spooler.h"

namespace corvada {

PrinterFetch::PrinterFetch(std::function<void(Result)> onResult, std::chrono::milliseconds retryInterval)
    : m_onResult(std::move(onResult)), m_retryInterval(retryInterval) {
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to spare: the printers the server would add stay out.
    Result result{PrintersWithoutServer(), {}, 1, false};
    std::lock_guard lock(m_mutex);
    m_first = std::move(result);
  }
}

PrinterFetch::~PrinterFetch() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  // The spooler wait watches this flag, so a request that hangs gives up without waiting for the
  // mutex.
  m_waitStop = true;
  m_changed.notify_all();
  // Not joinable when the thread could not be started.
  if (m_thread.joinable()) m_thread.join();
}

std::optional<PrinterFetch::Result> PrinterFetch::WaitForFirst(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  // The predicate covers a result stored before the wait began; on timeout nothing is returned,
  // otherwise a copy of the first result.
  if (!m_changed.wait_for(lock, limit, [this] { return m_first.has_value(); })) return std::nullopt;
  return m_first;
}

void PrinterFetch::Run() {
  const SpoolerWaitStop waitStop(m_waitStop);
  for (std::uint64_t sequence = 1;; ++sequence) {
    // Not through the printer snapshot, whose lock would hold every other
    // caller for as long as the server keeps this one waiting.
    std::deque<LocalPrinterInfo> local;
    int defaultIndex = -1;
    const bool answered = EnumerateLocalPrinters(local, defaultIndex);
    const bool hangs = LastSpoolerProblem().status == SpoolerStatus::NotAnswering;
    HiddenSinceMap hidden;
    const PrinterEntryList stored = LoadPrinters(&hidden);
    Result result{BuildPrinterSnapshot(local, stored, answered, hidden), {}, sequence, false};
    result.storedAsIs = SameEntries(result.printers, stored);
    const bool keepsQueues =
        std::any_of(result.printers.begin(), result.printers.end(),
                    [](const PrinterEntryPtr& entry) { return entry && !entry->IsNetwork(); });
    // Set only without an answer, and then only if the server hangs or the list holds a
    // non-network entry: a refusing server with network printers only leaves it empty.
    if (!answered && (hangs || keepsQueues)) result.silentServer = SpoolerServerName();
    {
      std::lock_guard lock(m_mutex);
      // Only the first pass is kept; later passes reach onResult alone.
      if (!m_first) m_first = result;
    }
    m_changed.notify_all();
    if (m_onResult) m_onResult(std::move(result));
    std::unique_lock lock(m_mutex);
    // An answer ends the loop at once; otherwise the wait lasts the retry interval and ends early
    // with a break when m_stopping is set, which the destructor does under this mutex before
    // notifying.
    if (answered || m_changed.wait_for(lock, m_retryInterval, [this] { return m_stopping; })) break;
  }
  DropSpoolerConnection();
}

bool SameEntries(const PrinterEntryList& a, const PrinterEntryList& b) {
  if (a.size() != b.size()) return false;
  std::set<const PrinterEntry*> entries;
  // Each pointer of b can be erased once: for a = {X, X} and b = {X, Y} the second erase returns
  // 0, so the result is false; a null entry in a also makes it false.
  for (const PrinterEntryPtr& entry : b) entries.insert(entry.get());
  return std::all_of(a.begin(), a.end(),
                     [&](const PrinterEntryPtr& entry) { return entry && entries.erase(entry.get()) == 1; });
}

PrinterEntryList PrintersWithoutServer() {
  HiddenSinceMap hidden;
  const PrinterEntryList stored = LoadPrinters(&hidden);
  // An empty local list and answered false: the snapshot is built from the stored list alone.
  return BuildPrinterSnapshot({}, stored, false, hidden);
}

}  // namespace corvada
