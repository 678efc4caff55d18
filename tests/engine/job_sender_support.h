// Fixtures of the job sender tests: a plug-in whose rounds a test scripts,
// printers that misbehave on the loopback interface, and a history folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "engine/job_history.h"
#include "engine/job_sender.h"
#include "tests/common/scratch_dir.h"
#include "tests/engine/fake_plugin_handle.h"
#include "tests/support/job_history_records.h"

namespace corvada {

// ProcessJobData answers through a function the test sets; .prn and .pdf files.
class ScriptedPlugin : public FakePluginHandle {
 public:
  using Round = std::function<PluginJobDataAnswer(const std::string& path, PluginPrintRange& range,
                                                  ByteBuffer& out, ByteBuffer& state)>;
  explicit ScriptedPlugin(Round round) : FakePluginHandle(0x208), m_round(std::move(round)) {}
  void BeginPrint(const PrinterIdentity&) override { ++beginPrints; }
  PluginJobDataAnswer ProcessJobData(const PrinterIdentity&, const std::string& path, const std::string& name,
                                     const ByteBuffer&, PluginPrintRange& range, ByteBuffer& out,
                                     ByteBuffer& state) override {
    ++rounds;
    lastDocumentName = name;
    return m_round(path, range, out, state);
  }
  std::atomic<int> beginPrints{0};
  std::atomic<int> rounds{0};
  std::string lastDocumentName;

 private:
  Round m_round;
};

inline void SetBytes(ByteBuffer& buffer, std::string_view text) {
  buffer.Assign(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The usual plug-in: a header naming the file, then the whole file, in one round.
inline std::shared_ptr<ScriptedPlugin> HeaderPlugin() {
  return std::make_shared<ScriptedPlugin>(
      [](const std::string& path, PluginPrintRange& range, ByteBuffer& out, ByteBuffer&) {
        SetBytes(out, "@HDR " + GetFileNameWithExt(path) + "\n");
        const auto size = static_cast<std::uint64_t>(GetFileSize64(path));
        range = PluginPrintRange{0, size == 0 ? 0 : size - 1};
        return PluginProcessJobDataStatus{1};
      });
}

inline std::string HeaderFor(const std::string& path) { return "@HDR " + GetFileNameWithExt(path) + "\n"; }

// Bytes that differ from position to position, so a shifted range shows.
inline std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline int LoopbackListener(int receiveBuffer, int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(*port));
  socklen_t length = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  *port = ntohs(addr.sin_port);
  return fd;
}

// A loopback port nobody listens on.
inline int ClosedLoopbackPort() {
  int port = 0;
  int fd = LoopbackListener(0, &port);
  close(fd);
  return port;
}

// A printer that reads the first takeBytes of a job and then either hangs up
// (closeAfter) or stops reading while keeping the connection open.
class BadPrinter {
 public:
  BadPrinter(std::size_t takeBytes, bool closeAfter) : m_take(takeBytes), m_close(closeAfter) {
    m_listen = LoopbackListener(4096, &m_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~BadPrinter() {
    m_stop = true;
    m_thread.join();
    if (m_client >= 0) close(m_client);
    close(m_listen);
  }
  int port() const { return m_port; }
  std::size_t received() const { return m_received; }

 private:
  void Run() {
    pollfd listenFd{m_listen, POLLIN, 0};
    while (!m_stop && poll(&listenFd, 1, 20) <= 0) {
    }
    if (m_stop) return;
    m_client = accept(m_listen, nullptr, nullptr);
    char buffer[4096];
    while (!m_stop && m_received < m_take) {
      pollfd fd{m_client, POLLIN, 0};
      if (poll(&fd, 1, 20) <= 0) continue;
      const ssize_t n = recv(m_client, buffer, std::min(sizeof buffer, m_take - m_received), 0);
      if (n <= 0) break;
      m_received += static_cast<std::size_t>(n);
    }
    if (m_close) {
      close(m_client);
      m_client = -1;
    }
    while (!m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::size_t m_take;
  bool m_close;
  int m_listen = -1;
  int m_port = 0;
  int m_client = -1;
  std::atomic<std::size_t> m_received{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Points the shared job history at a private folder for the test's life.
class HistoryFolder {
 public:
  HistoryFolder() { setenv("CORVADA_SHARED_DIR", m_dir.path().c_str(), 1); }
  ~HistoryFolder() { unsetenv("CORVADA_SHARED_DIR"); }
  std::vector<JobHistoryRecord> Records() const { return ReadJobHistoryRecords(); }

 private:
  ScratchDir m_dir;
};

inline SendTimings FastTimings() {
  SendTimings timings;
  timings.connectTimeout = std::chrono::milliseconds(500);
  // A loopback printer that reads is never a minute silent; on a busy
  // machine it can be for a second. Tests of a printer that stops reading
  // set their own.
  timings.ioTimeout = std::chrono::seconds(60);
  timings.firstRetryPause = std::chrono::milliseconds(20);
  timings.maxRetryPause = std::chrono::milliseconds(200);
  timings.pollInterval = std::chrono::milliseconds(10);
  return timings;
}

inline std::deque<SendFileItem> Items(const std::vector<std::string>& paths) {
  std::deque<SendFileItem> items;
  for (const auto& path : paths) items.push_back({path, {}});
  return items;
}

}  // namespace corvada
