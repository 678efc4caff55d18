// Process-wide locks of the foundation library.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace corvada {

// A recursive lock that builds itself exactly once, on first use, even when
// several threads reach it at the same moment. Its constructor is constexpr, so
// a static OnceLock is ready before any dynamic initialiser runs. The mutex is
// never destroyed: detached worker threads may still take it while the process
// runs its static destructors.
class OnceLock {
 public:
  constexpr OnceLock() = default;
  OnceLock(const OnceLock&) = delete;
  OnceLock& operator=(const OnceLock&) = delete;

  // Builds the mutex on the first call; later calls and concurrent callers
  // return once it is ready. Returns the lock.
  std::recursive_mutex& Initialize();

  void lock() { Initialize().lock(); }
  void unlock() { Initialize().unlock(); }
  [[nodiscard]] bool try_lock() { return Initialize().try_lock(); }

 private:
  // 0 not initialised, 1 being initialised, 2 ready.
  std::atomic<int> m_state{0};
  std::atomic<std::recursive_mutex*> m_mutex{nullptr};
};

// Holds an OnceLock for a scope.
class ScopedLock {
 public:
  explicit ScopedLock(OnceLock& lock) : m_lock(lock) { m_lock.lock(); }
  ~ScopedLock() { m_lock.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  OnceLock& m_lock;
};

// A shared hold on an OnceLock that outlives a block: copies share one hold,
// and the lock is left when the last copy is released or destroyed.
class LockRef {
 public:
  LockRef() = default;
  explicit LockRef(OnceLock& lock);

  // Leaves the lock if this was the last holder; the LockRef is empty afterwards.
  void Release() { m_hold.reset(); }
  [[nodiscard]] bool Holds() const { return m_hold != nullptr; }

 private:
  struct Hold;
  std::shared_ptr<Hold> m_hold;
};

}  // namespace corvada
