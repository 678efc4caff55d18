// A joinable thread with a stack of a chosen size. std::thread takes the
// process's default (8 MiB under Linux): making a thousand of those costs a
// program that watches a thousand folders a noticeable part of its start.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace corvada {

class StackThread {
 public:
  StackThread() = default;
  // Waits for the thread, as a joined std::thread would have to be.
  ~StackThread() { Join(); }
  StackThread(const StackThread&) = delete;
  StackThread& operator=(const StackThread&) = delete;

  // Runs body on a new thread with at least stackBytes of stack (the
  // system's minimum when smaller). False when no thread could be made, or
  // this one runs already.
  [[nodiscard]] bool Start(std::size_t stackBytes, std::function<void()> body);
  void Join();
  [[nodiscard]] bool Joinable() const { return m_started; }

 private:
  pthread_t m_thread{};
  bool m_started = false;
};

}  // namespace corvada
