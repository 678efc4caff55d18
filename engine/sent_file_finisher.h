// The thread that moves what a printer's worker sent out of its hot folder.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/file_claim.h"
#include "engine/send_slots.h"

namespace corvada {

// A file the printer took whole, still to be moved out of its hot folder
// and out of the journal.
struct SentFile {
  std::string hotFolderPath;
  std::string path;
  FileClaim claim;  // held until it was moved
  SendSlot slot;    // the same
  bool deleteProcessed = false;
  std::string moveTarget;
  std::string printerName;  // whose history record is still to be written; empty: none is
};

// Moves sent files on a thread of its own while the worker sends the next
// one, then records them and ends their turns. One file at a time, and the
// next file's first byte waits only for the move of the file before: a crash
// finds at most one file that reached the printer still in its folder, as it
// would without this thread.
class SentFileFinisher {
 public:
  SentFileFinisher(std::function<void(SentFile&)> move, std::function<void(SentFile&)> end)
      : m_move(std::move(move)), m_end(std::move(end)) {}
  // Finishes what it was handed, then ends its thread.
  ~SentFileFinisher() {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  SentFileFinisher(const SentFileFinisher&) = delete;
  SentFileFinisher& operator=(const SentFileFinisher&) = delete;

  void Hand(SentFile sent) {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_done.wait(hold, [this] { return Idle(); });
    if (!m_thread.joinable()) {
      try {
        m_thread = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        // Without a thread the worker finishes its files itself.
        hold.unlock();
        m_move(sent);
        m_end(sent);
        return;
      }
    }
    m_next = std::move(sent);
    // Told after the unlock: woken under the lock, the thread would only
    // block on it again.
    hold.unlock();
    m_wake.notify_one();
  }

  // Whether a file is still being finished.
  bool Busy() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return !Idle();
  }

  void WaitUntilIdle() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_done.wait(hold, [this] { return Idle(); });
  }

  // Until every file handed over has left its folder; its turn may still be
  // ending.
  void WaitUntilMoved() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_done.wait(hold, [this] { return !m_next && !m_moving; });
  }

 private:
  // With m_mutex held.
  bool Idle() const { return !m_next && !m_working; }

  void Run() {
    std::unique_lock<std::mutex> hold(m_mutex);
    for (;;) {
      m_wake.wait(hold, [this] { return m_next || m_stop; });
      if (!m_next) return;
      SentFile sent = std::move(*m_next);
      m_next.reset();
      m_working = m_moving = true;
      hold.unlock();
      m_move(sent);
      hold.lock();
      m_moving = false;
      hold.unlock();
      m_done.notify_all();
      m_end(sent);
      hold.lock();
      m_working = false;
      hold.unlock();
      m_done.notify_all();
      hold.lock();
    }
  }

  std::function<void(SentFile&)> m_move;
  std::function<void(SentFile&)> m_end;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::optional<SentFile> m_next;
  bool m_working = false;
  bool m_moving = false;  // the file taken is not out of its folder yet
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace corvada
