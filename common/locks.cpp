/*
 * Builds each OnceLock's mutex once, on first use, and gives LockRef a shared Hold that locks when
 * made and unlocks when its last owner lets go.
 */
#include "common/locks.h"

#include <thread>

namespace corvada {

std::recursive_mutex& OnceLock::Initialize() {
  int expected = 0;
  // Only the caller that moves the state from 0 to 1 allocates; every other caller waits until it
  // reads 2.
  if (m_state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    m_mutex.store(new std::recursive_mutex, std::memory_order_release);  // never freed, see header
    m_state.store(2, std::memory_order_release);
  } else {
    while (m_state.load(std::memory_order_acquire) != 2) std::this_thread::yield();
  }
  return *m_mutex.load(std::memory_order_acquire);
}

struct LockRef::Hold {
  explicit Hold(OnceLock& l) : lock(l) { lock.lock(); }
  ~Hold() { lock.unlock(); }
  OnceLock& lock;
};

LockRef::LockRef(OnceLock& lock) : m_hold(std::make_shared<Hold>(lock)) {}

}  // namespace corvada
