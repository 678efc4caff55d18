// The print spooler: CUPS queues reached through libcups.
//
// A printer handle names one queue of the CUPS server that CUPS_SERVER (or the
// client configuration) chooses. Every thread talks to the server over a
// connection of its own, so handles may be used on any thread, but one handle
// is not shared between threads. Job operations join this layer later and use
// the same connection.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace corvada {

enum class SpoolerStatus {
  Ok,
  NoName,        // an empty printer name
  NotFound,      // no queue has that name, and none begins with it
  Ambiguous,     // no queue has that name, and several begin with it
  Unavailable,   // the print server cannot be reached
  NotAnswering,  // the print server took the connection but did not answer in time
  Failed,        // the server answered with an error
};

// What the spooler knows about one queue (the fields a print program needs of
// a printer's description).
struct PrinterInfo2 {
  std::string serverName;    // "host:port" or the socket path of the server
  std::string printerName;   // the queue's name as the server spells it
  std::string printerUri;    // the queue's IPP address on the server
  std::string portName;      // the device the queue prints to (device-uri)
  std::string driverName;    // make and model of the queue's driver, empty for a raw queue
  std::string comment;       // printer-info
  std::string location;      // printer-location
  int state = 0;             // printer-state: 3 idle, 4 processing, 5 stopped
  std::string stateReasons;  // printer-state-reasons, comma-separated
  bool acceptingJobs = false;
  bool shared = false;
  int jobs = 0;  // jobs waiting or printing
};

// The outcome of opening a printer by name.
struct OpenedPrinter {
  SpoolerStatus status = SpoolerStatus::NotFound;
  std::string name;   // the queue that opened
  std::string error;  // why none opened, for the user
  explicit operator bool() const { return status == SpoolerStatus::Ok; }
};

// Finds the queue called name (CUPS compares queue names without regard to
// ASCII case). When none is, the one queue whose name begins with name opens
// instead, so a printer whose name the system extended is still found; when
// several begin with it, none opens (Ambiguous), since picking one would print
// on a printer nobody chose. lpoptions instances are not queues and are
// skipped. useAccess is kept for callers: CUPS checks rights per operation,
// not when a printer is opened.
[[nodiscard]] OpenedPrinter OpenPrinterByName(std::string_view name, bool useAccess);

// Why the print server library (libcups) cannot be used, as a sentence in the
// current language; empty when it loads. It is loaded on the first call of
// this layer.
[[nodiscard]] std::string SpoolerLibraryProblem();

// How long a connection made from now on waits to connect, and how long each
// operation of this layer waits for the server's answers, in milliseconds,
// for every thread (default 5000). A server that takes the connection and
// never answers costs each operation this long, then it fails with
// NotAnswering. A caller that keeps someone waiting, as a file manager
// building a menu, sets it shorter. Job data a queue takes slowly is bounded by
// the job's own limit (SpoolerSubmission), not this one.
void SetSpoolerTimeLimit(int milliseconds);
[[nodiscard]] int GetSpoolerTimeLimit();

// While one lives, this thread's operations of this layer give up waiting for
// an answer soon after stop is set (they fail with NotAnswering): a thread
// that is being stopped does not make its owner wait out a server that never
// answers. One per thread at a time; stop must outlive it.
class SpoolerWaitStop {
 public:
  explicit SpoolerWaitStop(const std::atomic<bool>& stop);
  ~SpoolerWaitStop();
  SpoolerWaitStop(const SpoolerWaitStop&) = delete;
  SpoolerWaitStop& operator=(const SpoolerWaitStop&) = delete;
};

// Why the last operation of this layer on this thread failed, for callers
// that only learn that it did (a list of queues that could not be read):
// Unavailable, NotAnswering or Failed, with a text for the user naming the
// server. Ok with no text after an operation that reached the server.
struct SpoolerProblem {
  SpoolerStatus status = SpoolerStatus::Ok;
  std::string text;
};
[[nodiscard]] SpoolerProblem LastSpoolerProblem();

// The print server asked, as "host:port" (or its socket path); empty without
// the library.
std::string SpoolerServerName();
// Closes this thread's connection to the print server, as a thread of its
// own that asked it does before it ends.
void DropSpoolerConnection();

class PrinterHandle {
 public:
  PrinterHandle() = default;
  explicit PrinterHandle(std::string_view name) { (void)Open(name); }  // IsOpen() tells

  // Closes what is held; then, for a non-empty name, opens it with
  // OpenPrinterByName. Returns whether a printer is open; status() and
  // errorText() say why not.
  [[nodiscard]] bool Open(std::string_view name);
  void Close();

  [[nodiscard]] bool IsOpen() const { return !m_name.empty(); }
  // The queue's name on the server (empty when nothing is open).
  [[nodiscard]] const std::string& name() const { return m_name; }
  [[nodiscard]] SpoolerStatus status() const { return m_status; }
  [[nodiscard]] const std::string& errorText() const { return m_error; }

  // The queue's description, fetched from the server on first use and kept;
  // null when nothing is open or the server did not answer (a later call asks
  // again).
  [[nodiscard]] const PrinterInfo2* GetInfo2();

 private:
  std::string m_name;
  SpoolerStatus m_status = SpoolerStatus::NotFound;
  std::string m_error;
  std::optional<PrinterInfo2> m_info;
};

}  // namespace corvada
