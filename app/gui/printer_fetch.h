// Asks the print server for its printers on a thread of its own, and asks
// again while the server cannot be asked (it refuses the connection, fails,
// or takes the connection but does not answer): a server that hangs keeps
// neither the main window nor the printer list waiting, a server that is away
// keeps the stored queues in the list, and its printers join the list once it
// answers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/printer_model.h"

namespace corvada {

class PrinterFetch {
 public:
  struct Result {
    // The stored printers and the server's queues with a plug-in, as the
    // printer snapshot has them (with the stored queues while it is away).
    PrinterEntryList printers;
    // The print server ("host:port") while it does not answer: it hangs, or
    // it refuses while the list keeps stored queues it could not confirm.
    // Empty once it answered, and for a refusing server with no queue to
    // wait for (a desktop without printers).
    std::string silentServer;
    // Counts the results of one fetch, from 1.
    std::uint64_t sequence = 0;
    // printers is the stored list as it stands: storing it would change nothing.
    bool storedAsIs = false;
  };

  // onResult runs on the fetch's thread after every try: again and again
  // while the server cannot be asked, then once more with its printers.
  explicit PrinterFetch(std::function<void(Result)> onResult,
                        std::chrono::milliseconds retryInterval = std::chrono::seconds(5));
  // Stops asking and waits for the thread; a request the server leaves
  // unanswered is given up within a quarter of a second.
  ~PrinterFetch();
  PrinterFetch(const PrinterFetch&) = delete;
  PrinterFetch& operator=(const PrinterFetch&) = delete;

  // The first result, once there within limit.
  std::optional<Result> WaitForFirst(std::chrono::milliseconds limit);

 private:
  void Run();

  std::function<void(Result)> m_onResult;
  std::chrono::milliseconds m_retryInterval;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<Result> m_first;  // guarded by m_mutex
  bool m_stopping = false;        // guarded by m_mutex
  // Set with m_stopping: a request to a silent server gives up at once.
  std::atomic<bool> m_waitStop{false};
  std::thread m_thread;
};

// The printers to be had without asking the print server: the stored printers
// whose plug-in loads, local ones only when they were there when last stored.
PrinterEntryList PrintersWithoutServer();

// Whether a and b hold the same entries (the same objects, in any order): a
// snapshot that took every stored entry as it was, and added none.
[[nodiscard]] bool SameEntries(const PrinterEntryList& a, const PrinterEntryList& b);

}  // namespace corvada
