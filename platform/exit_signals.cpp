/*
 * Turns termination signals into calls through a self-pipe: the handler writes the signal number
 * as one byte to a nonblocking pipe, and the watcher's thread polls the read end and passes each
 * byte to the callback. The write end is kept in an atomic global so that the handler can reach it
 * and only one watcher can hold it at a time. A zero byte, which no signal number uses, tells the
 * thread to return; EndThread sends it, joins the thread, then closes both ends.
 */
#include "platform/exit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace corvada {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr unsigned char kStopByte = 0;

// The write end of the self-pipe; -1 while no watcher runs.
std::atomic<int> g_writeEnd{-1};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

void OnSignal(int signal) {
  // write may change errno, and the interrupted code must find its own value again.
  const int savedErrno = errno;
  const int fd = g_writeEnd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

ExitSignalWatcher::~ExitSignalWatcher() { Stop(); }

bool ExitSignalWatcher::Start(std::function<void(int)> onSignal) {
  if (m_started) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  int expected = -1;
  // Claims the global write end only while it is free, so a second Start fails here and closes the
  // pipe it made.
  if (!g_writeEnd.compare_exchange_strong(expected, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  m_read.Reset(fds[0]);
  m_onSignal = std::move(onSignal);
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    g_writeEnd = -1;
    ::close(fds[1]);
    m_read.Reset();
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
  m_started = true;
  return true;
}

void ExitSignalWatcher::Stop() {
  if (!m_started) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  EndThread();
}

void ExitSignalWatcher::StopCalls() {
  if (!m_started) return;
  // The handler finds no pipe from now on and drops what it is given.
  EndThread();
}

void ExitSignalWatcher::EndThread() {
  const int writeEnd = g_writeEnd.exchange(-1);
  // Exchanging first means the handler stops writing before the stop byte goes in.
  [[maybe_unused]] const ssize_t written = ::write(writeEnd, &kStopByte, 1);
  m_thread.join();
  ::close(writeEnd);
  m_read.Reset();
  m_started = false;
}

void ExitSignalWatcher::Run() {
  for (;;) {
    pollfd p{m_read.get(), POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    unsigned char byte = 0;
    for (;;) {
      const ssize_t got = ::read(m_read.get(), &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (byte == kStopByte) return;
      if (m_onSignal) m_onSignal(byte);
    }
  }
}

}  // namespace corvada
