/*
 * Carries the watcher's reports to the GUI thread: OnChange queues at most one CallAfter while the
 * pending flag is set, and the queued call runs apply only if Stop has not set stopped in the
 * meantime.
 */
#include "app/gui/printer_change_follower.h"

#include <wx/app.h>

namespace corvada {

PrinterChangeFollower::PrinterChangeFollower(std::function<void()> apply, PrinterWatchTimings timings)
    : m_shared(std::make_shared<Shared>()), m_watch([this] { OnChange(); }, timings) {
  m_shared->apply = std::move(apply);
}

PrinterChangeFollower::~PrinterChangeFollower() { Stop(); }

void PrinterChangeFollower::Start(bool forcePolling) {
  m_shared->stopped = false;
  m_watch.Start(forcePolling);
}

void PrinterChangeFollower::Stop() {
  m_watch.Stop();
  m_shared->stopped = true;
}

void PrinterChangeFollower::OnChange() {
  // One queued call at a time: a burst of events costs one refresh.
  if (m_shared->pending.exchange(true) || !wxTheApp) return;
  // The queued call holds the shared state rather than this, so a call still queued when the
  // follower is gone finds its flags and sees stopped set by the destructor.
  wxTheApp->CallAfter([shared = m_shared] {
    // Cleared before apply runs, so a report during apply queues a further call.
    shared->pending = false;
    if (!shared->stopped && shared->apply) shared->apply();
  });
}

}  // namespace corvada
