// Change notifications for one folder (inotify), for the hot-folder watchers.
//
// The watch follows the folder's path, not its inode: when the folder is
// removed or moved away the watch is dropped, and it is armed again as soon as
// a folder of that path exists once more. Sub-folders are not watched.
//
// Every watch of the process shares one inotify instance, read by a thread of
// its own: the kernel allows a user only a few instances (128 by default,
// shared with all of the user's programs), and a program with hundreds of hot
// folders would run out of them. A watch holds no descriptor of its own: with
// thousands of hot folders a desktop's open-file limit would otherwise leave
// none for printing.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvada {

class DirWatch {
 public:
  // Arms the watch when the folder exists now. A change made while it is
  // being armed may go unreported: look at the folder once it is armed.
  explicit DirWatch(std::string folder);
  ~DirWatch();
  DirWatch(const DirWatch&) = delete;
  DirWatch& operator=(const DirWatch&) = delete;

  // Whether notifications can be had (a process out of inotify instances has
  // none; Wait then only waits for Wake or the time-out).
  [[nodiscard]] bool HasNotifications() const { return m_notifications; }
  // Whether the folder is being watched now.
  [[nodiscard]] bool IsArmed() const { return m_watch >= 0; }
  // Whether the folder exists but its watch was refused at the latest try
  // (no inotify instance, the user's watches used up, no access). Wait tries
  // again as for a missing folder.
  [[nodiscard]] bool IsRefused() const { return m_refused; }

  enum class WaitResult {
    Changes,  // names holds what changed
    // The kernel's queue overflowed: names holds what arrived, but changes
    // after those were lost, so only a look at the folder finds them.
    Overflowed,
    Timeout,
    // The watch is armed again on a folder that went away: what was made in
    // it before has sent no notification.
    Rearmed,
    Woken,  // Wake was called
  };

  // Waits up to timeout for changes to entries of the folder. names receives
  // the name (not the path) of each entry created, written, renamed into the
  // folder or changed in its attributes, in the kernel's order, duplicates
  // included; entries removed or renamed away are not reported, nor are
  // sub-folders. While the folder is missing the watch is retried every
  // rearmInterval.
  [[nodiscard]] WaitResult Wait(std::chrono::milliseconds timeout, std::vector<std::string>& names);

  // From any thread: makes the current and every later Wait return Woken.
  void Wake();

  void SetRearmInterval(std::chrono::milliseconds interval) { m_rearmInterval = interval; }

 private:
  bool TryArm();
  void Disarm();
  // Takes what the reader queued for this watch; false when it overflowed.
  [[nodiscard]] bool Take(std::vector<std::string>& names);

 public:
  // What the process's reader has queued for one watch; under the reader's lock.
  struct Queue;

 private:
  std::string m_folder;
  std::unique_ptr<Queue> m_queue;
  bool m_notifications = false;
  int m_watch = -1;
  bool m_refused = false;
  bool m_dropped = false;  // the folder went away since the watch was armed
  bool m_rearmed = false;  // not reported by Wait yet
  std::chrono::milliseconds m_rearmInterval{1000};
};

}  // namespace corvada
