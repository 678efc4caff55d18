// Holding off the end of the session while jobs run: a "block" inhibitor lock
// of systemd-logind on shutdown, taken over the system bus. The lock lives as
// long as the descriptor logind hands out, so releasing is closing it.
#pragma once

#include <string>

#include "common/file_descriptor.h"

namespace corvada {

class ShutdownInhibitor {
 public:
  ShutdownInhibitor() = default;
  ~ShutdownInhibitor() = default;  // closing the descriptor releases the lock
  ShutdownInhibitor(const ShutdownInhibitor&) = delete;
  ShutdownInhibitor& operator=(const ShutdownInhibitor&) = delete;

  // Asks logind for the lock, naming the program (who) and the reason shown
  // to the user (why). True when held (also when it was held already); false
  // when there is no system bus or logind refused. Waits at most a few
  // seconds for logind.
  [[nodiscard]] bool Acquire(const std::string& who, const std::string& why);
  void Release() { m_lock.Reset(); }
  [[nodiscard]] bool IsHeld() const { return m_lock.valid(); }

 private:
  FileDescriptor m_lock;
};

// Holds the end of the session off while it lives, for whatever sends: one
// lock for the whole process, asked for by the first holder and let go by the
// last. A lock that was refused is not asked for again until every holder
// has let go. Any thread.
class SessionEndHold {
 public:
  SessionEndHold(const std::string& who, const std::string& why);
  ~SessionEndHold();
  SessionEndHold(const SessionEndHold&) = delete;
  SessionEndHold& operator=(const SessionEndHold&) = delete;

  // Whether the process holds the lock now.
  [[nodiscard]] static bool IsLockHeld();
  // The user let the session end: the lock goes now, and is asked for again
  // only once every holder has let go.
  static void LetSessionEnd();
};

}  // namespace corvada
