// The two roads a job takes to a printer, behind one set of job operations:
// a spooler queue (CUPS, raw document) and a raw TCP connection to a network
// printer's port. A new transport is a new entry of the opener table in
// print_device.cpp, not a branch in the sender.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/sockets.h"
#include "common/text_table.h"

namespace corvada {

class PluginHandle;
class PrinterEntry;
class PrinterIdentity;

// Every wait of the sender, so tests can shorten them.
struct SendTimings {
  // One connection attempt to a network printer.
  std::chrono::milliseconds connectTimeout{2000};
  // A printer that takes no byte for this long fails the job.
  std::chrono::milliseconds ioTimeout{300000};
  // Pauses between connection attempts while a printer wakes up: the first,
  // doubled after each attempt up to the largest.
  std::chrono::milliseconds firstRetryPause{250};
  std::chrono::milliseconds maxRetryPause{5000};
  // How often a waiting sender looks at cancel and progress.
  std::chrono::milliseconds pollInterval{50};
  // Rounds of the plug-in's job data for one file; a plug-in that asks for
  // more fails the file.
  std::uint32_t maxPasses = 1'000'000;
};

// One raw port as the printer reports it.
struct RawPortState {
  std::uint16_t port = 0;
  bool enabled = false;
};

// Asks the printer at address (the key of a network printer) for its raw
// ports, as the SNMP identification does. False when the printer was not
// identified; its ports then play no part.
using RawPortProbe = std::function<bool(const std::string& address, std::vector<RawPortState>& ports)>;

// What the probe said of a printer: its ports, or that it was not identified
// (silent, or not a printer we know).
struct RawPortAnswer {
  bool identified = false;
  std::vector<RawPortState> ports;
};

// Probe answers kept per printer address, so that jobs sent one after another
// do not each wait for a printer's SNMP answer, or for its silence. Safe to
// share between threads.
class RawPortAnswers {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RawPortAnswers(std::chrono::milliseconds keep = std::chrono::minutes(1)) : m_keep(keep) {}

  // The answer for address when it is younger than the keep time or was
  // taken at or after keptSince.
  [[nodiscard]] std::optional<RawPortAnswer> Find(const std::string& address,
                                                  Clock::time_point keptSince) const;
  void Keep(const std::string& address, RawPortAnswer answer);

 private:
  struct Entry {
    Clock::time_point taken;
    RawPortAnswer answer;
  };
  const std::chrono::milliseconds m_keep;
  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_answers;
};

// Where a connection finds kept answers. Without a store every attempt asks
// the printer.
struct KeptRawPortAnswers {
  RawPortAnswers* store = nullptr;
  // Answers taken since then stay good however old they are (a worker's run
  // of queued jobs).
  RawPortAnswers::Clock::time_point runStart = RawPortAnswers::Clock::time_point::max();
};

// Connection result codes.
enum ConnectCode : int {
  kConnectOk = 0,
  kConnectFailed = 1,
  kConnectPortUnavailable = 2,  // the printer reports its raw port missing or disabled
};

// What one file's job carries to the device.
struct DeviceJob {
  std::string documentName;  // file name with extension, UTF-8
  std::string filePath;
  std::string hotFolderPath;  // empty when none
  std::string printerName;    // the printer's display name, as its history records show it
};

class PrintDevice {
 public:
  // Called with the bytes of the current write accepted so far; returns true
  // to stop (the user cancelled).
  using Progress = std::function<bool(std::uint64_t done)>;
  // Returns true to stop waiting (cancel or stop).
  using StopCheck = std::function<bool()>;
  enum class WriteResult { Done, Cancelled, Failed, ReadFailed };

  virtual ~PrintDevice() = default;

  [[nodiscard]] virtual bool IsConnected() const = 0;
  // True once the spooler follows the job and will record its outcome; the
  // sender records every other job itself.
  [[nodiscard]] virtual bool IsFollowedBySpooler() const = 0;

  // Starts the job. False when the printer refused it.
  [[nodiscard]] virtual bool BeginJob(const DeviceJob& job) = 0;
  // Writes all length bytes (done counts what was accepted, also on failure).
  [[nodiscard]] virtual WriteResult Write(const std::uint8_t* data, std::size_t length,
                                          const Progress& progress, std::size_t& done) = 0;
  // Writes the bytes of head, then up to length bytes of the open file fd
  // from offset, in one write: a job's head does not wait in the connection
  // while the file is read. headDone and done count what was accepted of
  // each, and progress is told of the file's bytes only; less than length
  // with Done means the file ended. The default pushes what was written
  // before (Push), reads the piece into memory and writes it.
  [[nodiscard]] virtual WriteResult WriteFile(int fd, std::uint64_t offset, std::size_t length,
                                              std::span<const std::uint8_t> head, const Progress& progress,
                                              std::size_t& headDone, std::size_t& done);
  // The sender is about to wait (for the plug-in, a read of the file): what
  // it wrote leaves now instead of being held back for more to come.
  virtual void Push() {}
  // Ends a job that went well, so that the printer receives all of it. False
  // when it did not, or when stop asked to end the wait (the job then broke
  // off).
  [[nodiscard]] virtual bool Finish(const StopCheck& stop) = 0;
  // Ends a job that failed or was cancelled, so that nothing of it prints.
  virtual void Abort() = 0;

  // The text the user sees when BeginJob or Write/Finish fails; NO_TEXT for none.
  [[nodiscard]] virtual TextId BeginFailureText() const { return TextId::NO_TEXT; }
  [[nodiscard]] virtual TextId WriteFailureText() const { return TextId::NO_TEXT; }
  // Whether the last Write or Finish failed because the printer took nothing
  // for the I/O time-out.
  [[nodiscard]] virtual bool TimedOut() const { return false; }
  // Whether BeginJob failed because the print server could not be reached
  // (no job was made), rather than because it refused the job.
  [[nodiscard]] virtual bool ServerUnreachable() const { return false; }
};

struct DeviceOpenRequest {
  const PrinterIdentity* identity = nullptr;
  PluginHandle* plugin = nullptr;  // told of every open or connection attempt
  const PrinterEntry* entry = nullptr;
  SendTimings timings;
  RawPortProbe probe;
  KeptRawPortAnswers kept;
  // Polled while connecting; true stops the attempts (cancel or stop).
  std::function<bool()> shouldStop;
};

struct DeviceOpenResult {
  std::unique_ptr<PrintDevice> device;  // null when no road fits the printer
  int code = kConnectFailed;
  bool timedOut = false;  // kConnectFailed: the last attempt ran out of time
  // kConnectFailed, and not the printer's failure: the print server that
  // owns the queue could not be reached (so whether the queue exists is not
  // known yet), or the process had no descriptor left for the connection.
  // Trying again later may well succeed.
  bool retryLater = false;
};

// Connects to a network printer (see OpenPrintDevice); beforeProbe runs after
// each connection attempt.
struct RawSocketTarget {
  std::string host;
  std::uint32_t port = 0;
  std::uint32_t wakeTimeoutSeconds = 0;
  SendTimings timings;
  RawPortProbe probe;
  // A connected attempt takes a kept answer; a failed one asks again.
  KeptRawPortAnswers kept;
  std::function<bool()> shouldStop;
  std::function<void()> afterAttempt;
  // Looks the host up, on every attempt; getaddrinfo when empty.
  std::function<SharedAddrInfo(const std::string& host)> resolve;
};
[[nodiscard]] DeviceOpenResult ConnectRawSocketDevice(const RawSocketTarget& target);

// Opens the road of the entry's kind: its spooler queue (the key is the queue
// name) or a raw TCP connection to its key and raw port, retried with growing
// pauses until the wake-up time-out has passed; the key is looked up again on
// every attempt, so a name that resolves only once the printer is awake is
// waited for as well. A port outside 1-65535 gives up at once.
[[nodiscard]] DeviceOpenResult OpenPrintDevice(const DeviceOpenRequest& request);

}  // namespace corvada
