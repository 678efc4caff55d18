// A printer on the loopback interface for the benchmarks: a TCP sink that
// takes every byte as fast as it can and throws it away, keeping per
// connection only what the figures need (byte count, the first bytes, the
// times of the first and the last byte).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvada {

class BenchSink {
 public:
  using Clock = std::chrono::steady_clock;

  struct Connection {
    std::uint64_t bytes = 0;
    std::string head;  // the first kHeadSize bytes
    Clock::time_point accepted;
    Clock::time_point firstByte;
    Clock::time_point lastByte;
    bool closed = false;
  };
  static constexpr std::size_t kHeadSize = 512;

  // Binds an ephemeral 127.0.0.1 port and starts accepting; ok() tells.
  BenchSink();
  ~BenchSink();
  BenchSink(const BenchSink&) = delete;
  BenchSink& operator=(const BenchSink&) = delete;

  bool ok() const { return m_listen >= 0; }
  int port() const { return m_port; }

  // Forgets every connection seen so far.
  void Clear();
  // Waits until count connections were closed by their peers; false when the
  // limit passed first.
  bool WaitForClosed(std::size_t count, std::chrono::milliseconds limit) const;
  std::vector<Connection> Connections() const;

 private:
  void Run();

  int m_listen = -1;
  int m_epoll = -1;
  int m_wake = -1;
  int m_port = 0;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Connection> m_done;  // closed connections
  std::size_t m_closed = 0;
  std::thread m_thread;
};

}  // namespace corvada
