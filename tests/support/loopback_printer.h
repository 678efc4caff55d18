// A printer on the loopback interface for tests: a TCP sink on an ephemeral
// 127.0.0.1 port that keeps every byte of every connection it accepts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvada {

class LoopbackPrinter {
 public:
  // Binds and starts accepting at once; ok() says whether that worked.
  // receiveBuffer, when not 0, is the receive buffer of every connection: a
  // small one makes a held connection stall the sender within a few KiB.
  explicit LoopbackPrinter(int receiveBuffer = 0);
  ~LoopbackPrinter();
  LoopbackPrinter(const LoopbackPrinter&) = delete;
  LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

  bool ok() const { return m_port != 0; }
  int port() const { return m_port; }
  // "socket://127.0.0.1:<port>", the device of a raw CUPS queue that prints here.
  std::string DeviceUri() const;

  // The bytes of each connection so far, in the order they were accepted
  // (a connection still open shows what arrived until now).
  std::vector<std::string> Connections() const;
  // How many connections the peer has closed (or the printer reset). A
  // printer closes its side once it has read the peer's end of the job.
  std::size_t ClosedConnections() const;
  // Waits until at least count connections were closed (or reset); false
  // when that did not happen within timeout (a guard against hangs, not a goal).
  bool WaitForClosedConnections(std::size_t count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // While held, new connections are accepted but not read: a printer that
  // stopped taking data, so a sender stalls in its job. Letting go reads them.
  void Hold(bool held);
  // Closes the held connections unread and forgets them: jobs the printer
  // never took.
  void DropHeld();
  // How many connections are held now.
  std::size_t HeldConnections() const;
  // Stops listening once count connections were accepted: a printer that went
  // away after its jobs, so later connections are refused.
  void RefuseAfter(std::size_t count);
  // A printer that aborts its jobs: every connection accepted from now on is
  // read up to bytes, left unread for pause, and then reset (closed with a
  // zero linger time). A job shorter than bytes ends as usual.
  void ResetAfter(std::size_t bytes, std::chrono::milliseconds pause);
  // How many connections the printer reset (they count as closed too).
  std::size_t ResetConnections() const;
  // A printer that hangs up early: every connection accepted from now on is
  // read up to bytes, then the printer closes its side (a FIN: the sender
  // reads an orderly end) without reading on, and resets the connection
  // pause later. A job shorter than bytes ends as usual.
  void HalfCloseAfter(std::size_t bytes, std::chrono::milliseconds pause);
  // How many connections the printer has half-closed so far.
  std::size_t HalfClosedConnections() const;
  // Each connection, once it has delivered bytes, is not read for pause: a
  // printer that takes the end of a job only after a while (with a small
  // receive buffer the sender waits for it with the rest unacknowledged).
  void PauseAfter(std::size_t bytes, std::chrono::milliseconds pause);
  // How many connections are in that pause now (cheap to ask often, unlike
  // Connections() with a large job).
  std::size_t PausedConnections() const;
  // A slow printer: every connection accepted from now on is read at about
  // bytesPerSecond (0: as fast as it comes).
  void ReadAtRate(std::size_t bytesPerSecond);
  // How many connections the sender reset instead of closing them in order:
  // jobs it broke off.
  std::size_t ResetBySender() const;

 private:
  struct Connection {
    int fd = -1;
    std::string bytes;
    bool closed = false;
    bool held = false;
    bool dropped = false;                              // left out of every answer
    std::size_t resetAt = SIZE_MAX;                    // bytes read before the reset
    std::chrono::steady_clock::time_point resetDue{};  // set once resetAt bytes arrived
    bool reset = false;
    bool paused = false;  // PauseAfter's pause was taken
    std::chrono::steady_clock::time_point resumeAt{};
    std::size_t rate = 0;  // bytes per second, 0: unlimited
    std::chrono::steady_clock::time_point accepted{};
    bool resetBySender = false;
    bool halfClose = false;  // HalfCloseAfter: at resetAt, close our side first
    bool halfClosed = false;
  };
  void Run();
  void WakeThread();
  // How many connections have mark set.
  std::size_t CountMarked(bool Connection::*mark) const;

  int m_listen = -1;
  int m_wake = -1;
  int m_port = 0;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Connection> m_connections;
  bool m_holding = false;
  std::size_t m_refuseAfter = SIZE_MAX;
  std::size_t m_resetAt = SIZE_MAX;
  std::chrono::milliseconds m_resetPause{0};
  bool m_halfClose = false;
  std::size_t m_pauseAfter = SIZE_MAX;
  std::chrono::milliseconds m_pause{0};
  std::size_t m_rate = 0;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace corvada
