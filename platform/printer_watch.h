// Follows the print server's printers: a queue added, removed or changed
// (description, device, PPD) is reported through a callback, so that the
// program's printer list can be brought up to date without the user asking.
//
// A thread of its own holds its own connection to the current CUPS server
// (CUPS_SERVER or the client configuration). It keeps one server-wide
// subscription to "printer-added", "printer-deleted" and "printer-modified"
// events, pulled with Get-Notifications, renewed before its lease ends and
// cancelled when the watcher stops. When the server refuses subscriptions or
// cannot be reached, it compares the list of queues (names, descriptions,
// device URIs, default) at an interval instead and subscribes again once the
// server answers. The first answer after the server could not be reached,
// also when it could not from the start, is reported as a change: what its
// owner listed meanwhile was made without the server.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace corvada {

struct PrinterWatchTimings {
  // How often notifications are pulled; zero follows the server's
  // notify-get-interval.
  std::chrono::milliseconds notifyInterval{0};
  // How often the queues are compared while there is no subscription.
  std::chrono::milliseconds pollInterval{5000};
  // How often a subscription is tried again while polling.
  std::chrono::milliseconds resubscribeInterval{60000};
  // The lease asked for; the subscription is renewed half-way through it.
  std::chrono::seconds lease{600};
  // How long one request to the server may take.
  std::chrono::milliseconds requestLimit{5000};
};

class PrinterWatch {
 public:
  enum class Mode { Stopped, Starting, Subscribed, Polling };

  // onChange runs on the watcher's thread, once for each batch of changes; it
  // must not block.
  explicit PrinterWatch(std::function<void()> onChange, PrinterWatchTimings timings = {});
  // Stops the watcher (see Stop).
  ~PrinterWatch();
  PrinterWatch(const PrinterWatch&) = delete;
  PrinterWatch& operator=(const PrinterWatch&) = delete;

  // With forcePolling the queues are only compared, never subscribed to.
  void Start(bool forcePolling = false);
  // Cancels the subscription, ends the thread and waits for it. onChange is
  // not called after Stop returned.
  void Stop();

  [[nodiscard]] Mode GetMode() const { return m_mode.load(); }
  // The server's id of the subscription held now; 0 while there is none.
  [[nodiscard]] int GetSubscriptionId() const { return m_subscriptionId.load(); }

 private:
  void Run();
  // Waits up to period or until Stop; false when stopping.
  [[nodiscard]] bool Sleep(std::chrono::milliseconds period);

  std::function<void()> m_onChange;
  PrinterWatchTimings m_timings;
  bool m_forcePolling = false;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;  // guarded by m_mutex
  // Set with m_stopping: a request to a silent server gives up at once.
  std::atomic<bool> m_waitStop{false};
  std::atomic<Mode> m_mode{Mode::Stopped};
  std::atomic<int> m_subscriptionId{0};
};

}  // namespace corvada
