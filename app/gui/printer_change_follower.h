// Carries the print server's printer changes to the GUI thread: the watcher's
// reports are coalesced into one call at a time, queued with CallAfter on the
// application object, so the printer list follows the server also while the
// main window is hidden in the tray.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/printer_watch.h"

namespace corvada {

class PrinterChangeFollower {
 public:
  // apply runs on the GUI thread after changes were reported; reports that
  // arrive before it ran are covered by that one call.
  explicit PrinterChangeFollower(std::function<void()> apply, PrinterWatchTimings timings = {});
  // Stops the watcher; apply is not called afterwards.
  ~PrinterChangeFollower();
  PrinterChangeFollower(const PrinterChangeFollower&) = delete;
  PrinterChangeFollower& operator=(const PrinterChangeFollower&) = delete;

  // With forcePolling the server's queues are compared at intervals instead
  // of subscribed to.
  void Start(bool forcePolling = false);
  void Stop();

  const PrinterWatch& GetWatch() const { return m_watch; }

 private:
  // What a queued call still needs once it runs, also after Stop.
  struct Shared {
    std::atomic<bool> pending{false};
    bool stopped = false;  // GUI thread only
    std::function<void()> apply;
  };

  void OnChange();

  std::shared_ptr<Shared> m_shared;
  PrinterWatch m_watch;
};

}  // namespace corvada
