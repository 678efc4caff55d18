// The workers' share of the process's open files.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace corvada {

// The descriptors of the workers' sends, kept within a budget below the
// process's limit of open files: thousands of printers each sending at once
// would otherwise take every descriptor, and a send, a folder listing or a
// journal write would fail for want of one.
class SendSlots {
 public:
  // Waits until a send may start; false when cancel was set first.
  bool Take(const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> hold(m_mutex);
    for (;;) {
      if (cancel) {
        // A slot given back meanwhile may have woken this waiter alone.
        hold.unlock();
        m_freed.notify_one();
        return false;
      }
      if (m_used < Capacity()) break;
      // Thousands of workers may wait here: woken one at a time as slots
      // come back, and seldom by the timer that notices a cancel.
      m_freed.wait_for(hold, std::chrono::milliseconds(500));
    }
    ++m_used;
    return true;
  }
  void Give() {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      --m_used;
    }
    m_freed.notify_one();
  }

 private:
  // A send holds the file's claim, the printer's connection, an SNMP socket
  // while the printer wakes up, and the journal or history as its turn ends.
  static constexpr rlim_t kPerSend = 4;

  // Asked each time: the limit may be raised after the first send.
  static int Capacity() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    // The rest of the program keeps a quarter, and at least 384: its windows,
    // the watchers' folder listings, the print server's connections.
    const rlim_t reserve = std::max<rlim_t>(384, limit.rlim_cur / 4);
    const rlim_t slots = limit.rlim_cur > reserve ? (limit.rlim_cur - reserve) / kPerSend : 0;
    return static_cast<int>(std::clamp<rlim_t>(slots, 4, 4096));
  }

  std::mutex m_mutex;
  std::condition_variable m_freed;
  int m_used = 0;
};

// One send's share of the descriptor budget, from before the file is opened
// until it was moved away.
class SendSlot {
 public:
  SendSlot() = default;
  [[nodiscard]] static SendSlot Take(SendSlots& slots, const std::atomic<bool>& cancel) {
    SendSlot slot;
    if (slots.Take(cancel)) slot.m_slots = &slots;
    return slot;
  }
  ~SendSlot() { Release(); }
  SendSlot(SendSlot&& other) noexcept : m_slots(std::exchange(other.m_slots, nullptr)) {}
  SendSlot& operator=(SendSlot&& other) noexcept {
    if (this != &other) {
      Release();
      m_slots = std::exchange(other.m_slots, nullptr);
    }
    return *this;
  }
  explicit operator bool() const { return m_slots != nullptr; }
  void Release() {
    if (SendSlots* slots = std::exchange(m_slots, nullptr)) slots->Give();
  }

 private:
  SendSlots* m_slots = nullptr;  // taken from; null: none
};

}  // namespace corvada
