/*
 * Runs a function on a new pthread whose stack size is set through an attribute. Start moves the
 * body to the heap and hands it to RunBody, which owns and frees it. Join waits for the thread and
 * lets the object start again.
 */
#include "common/stack_thread.h"

#include <limits.h>

#include <algorithm>
#include <memory>

namespace corvada {

namespace {

void* RunBody(void* argument) {
  // Taking ownership here frees the heap copy of the body once the body returns.
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

}  // namespace

bool StackThread::Start(std::size_t stackBytes, std::function<void()> body) {
  if (m_started) return false;
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  // A size the system refuses leaves its default.
  (void)pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
  const int result = pthread_create(&m_thread, &attributes, RunBody, owned.get());
  pthread_attr_destroy(&attributes);
  if (result != 0) return false;
  (void)owned.release();  // the thread owns it now
  m_started = true;
  return true;
}

void StackThread::Join() {
  if (!m_started) return;
  pthread_join(m_thread, nullptr);
  m_started = false;
}

}  // namespace corvada
