// A value of each thread, made at its first use there and destroyed when the
// thread ends, that takes no lock of the dynamic loader.
//
// The first use of a thread_local object with a destructor registers that
// destructor under the loader's lock, which a thread that loads a library
// holds for the whole loading, the library's constructors included: a thread
// that prints would wait there for the toolkit to load. A ThreadValue is a
// thread_local with a trivial destructor, so nothing is registered; its
// destructor runs at the thread's end through one thread-specific key of
// the process. The main thread's values are not destroyed at exit.
//
//   thread_local ThreadValue<std::vector<std::uint8_t>> t_buffer;
//   std::vector<std::uint8_t>& buffer = t_buffer.Get();
#pragma once

#include <pthread.h>

#include <new>

namespace corvada {

class ThreadValueBase {
 protected:
  using Destroy = void (*)(ThreadValueBase*);
  constexpr explicit ThreadValueBase(Destroy destroy) : m_destroy(destroy) {}

  // Called once the value was made on this thread: it is destroyed when the
  // thread ends, after the values made later on it.
  void DestroyAtThreadEnd() {
    const Key key = ProcessKey();
    if (!key.made) return;  // no key to spare: the value stays for the thread's life
    m_next = static_cast<ThreadValueBase*>(pthread_getspecific(key.key));
    pthread_setspecific(key.key, this);
  }

 private:
  struct Key {
    pthread_key_t key{};
    bool made = false;
  };

  static Key ProcessKey() {
    // Never deleted: threads may end during the process's exit.
    static const Key key = [] {
      Key made;
      made.made = pthread_key_create(&made.key, &DestroyAll) == 0;
      return made;
    }();
    return key;
  }

  // The thread's values, newest first. A destructor that makes a value
  // again sets the key anew, and the thread's end then destroys that too.
  static void DestroyAll(void* newest) {
    for (auto* value = static_cast<ThreadValueBase*>(newest); value;) {
      ThreadValueBase* next = value->m_next;
      value->m_next = nullptr;
      value->m_destroy(value);
      value = next;
    }
  }

  ThreadValueBase* m_next = nullptr;
  Destroy m_destroy;
};

template <typename T>
class ThreadValue : private ThreadValueBase {
 public:
  constexpr ThreadValue() : ThreadValueBase(&DestroyValue) {}
  ThreadValue(const ThreadValue&) = delete;
  ThreadValue& operator=(const ThreadValue&) = delete;

  T& Get() {
    if (!m_made) {
      ::new (static_cast<void*>(m_storage)) T();
      m_made = true;
      DestroyAtThreadEnd();
    }
    return *std::launder(reinterpret_cast<T*>(m_storage));
  }

 private:
  static void DestroyValue(ThreadValueBase* base) {
    auto* self = static_cast<ThreadValue*>(base);
    if (!self->m_made) return;
    self->m_made = false;
    std::launder(reinterpret_cast<T*>(self->m_storage))->~T();
  }

  alignas(T) unsigned char m_storage[sizeof(T)]{};
  bool m_made = false;
};

}  // namespace corvada
