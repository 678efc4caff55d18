// Network printers over SNMP version 1 (community "public"): identification
// of one printer (model name, system description, hardware address, raw
// ports) and the search of every local IPv4 subnet by broadcast.
//
// Everything a device sends is untrusted: bindings of the wrong type, length
// or identifier, missing bindings and unprintable texts never make a printer
// "identified" and never crash.
#pragma once

#include <wx/event.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/sockets.h"
#include "engine/print_device.h"

namespace corvada {

struct SnmpBinding;

// The objects identification asks for (numeric texts as sent).
inline constexpr const char* kOidModelName = "1.3.6.1.4.1.86093.1.1.2.1.5.7.1.1.1.12.1";
inline constexpr const char* kOidSysDescr = "1.3.6.1.2.1.1.1.0";
inline constexpr const char* kOidIfType1 = "1.3.6.1.2.1.2.2.1.3.1";
inline constexpr const char* kOidIfPhysAddress1 = "1.3.6.1.2.1.2.2.1.6.1";
// Port Monitor MIB columns; the entry index follows after a ".".
inline constexpr const char* kOidPortTargetPortPrefix = "1.3.6.1.4.1.2699.1.2.1.3.1.1.6.1";
inline constexpr const char* kOidPortEnabledPrefix = "1.3.6.1.4.1.2699.1.2.1.3.1.1.2.1";
// Port entries 1 to kPortTableEntries are read.
inline constexpr int kPortTableEntries = 15;
// The HTTP path asked of a printer that lists no port.
inline constexpr const char* kHttpProbePath = "/DRAVO_Pro";
// Texts longer than this many bytes are refused.
inline constexpr std::size_t kMaxSnmpTextBytes = 1024;

// Ports and time limits of identification and search. Tests point them at
// private agents; the defaults are what printers use.
struct SnmpOptions {
  std::uint16_t snmpPort = 161;
  std::uint16_t httpPort = 80;
  std::uint32_t snmpTimeoutMs = 500;  // per attempt
  int snmpRetries = 1;
  std::uint32_t httpTimeoutMs = 200;  // connect, and each send and receive
};

struct PrinterPort {
  std::uint16_t port = 0;
  bool enabled = false;
  friend bool operator==(const PrinterPort&, const PrinterPort&) = default;
};

class PrinterDevice {
 public:
  PrinterDevice() = default;
  // A device the user named by host name or address text.
  explicit PrinterDevice(std::string addressText);
  // A device that answered a search.
  explicit PrinterDevice(const SocketAddress& address);

  std::string modelName;           // the maker's model-name object, UTF-8
  std::string sysDescr;            // sysDescr.0, UTF-8
  MacAddress mac;                  // ifPhysAddress.1, zero until answered
  SocketAddress address;           // valid for a device found by a search
  std::vector<PrinterPort> ports;  // in port-table order
  std::string addressText;         // what the user entered

  // The numeric text of address when it is valid and no text was entered;
  // the entered text when no address is set; otherwise empty.
  [[nodiscard]] std::string GetAddressText() const;

  // Identifies the printer on this thread (a blocking exchange: about 1 s for
  // an address that stays silent). True when it answered with the model name,
  // an Ethernet first interface and a 6-byte hardware address; the ports then
  // come from its port table, or {9100, enabled} when it lists none but
  // answers HTTP on the probe port. False for an empty or unresolvable
  // address and for any other answer; the device may then be partly filled.
  [[nodiscard]] bool Identify(const SnmpOptions& options = {});

  // Equal model name, system description and address text (case-sensitive).
  friend bool operator==(const PrinterDevice& a, const PrinterDevice& b);
};

// Applies one binding of the identification reply to device. False for a
// binding of another identifier, of the wrong type, with an ifType other
// than 6, a hardware address that is not exactly 6 bytes, or a text that is
// too long or holds control characters other than trailing NULs.
[[nodiscard]] bool ApplyIdentityVb(const SnmpBinding& binding, PrinterDevice& device);

// Applies all bindings of an identification reply: true only when each
// binding applied and all four objects were present.
[[nodiscard]] bool ApplyIdentityReply(const std::vector<SnmpBinding>& bindings, PrinterDevice& device);

// The 30 GETNEXT identifiers (target port and enabled of entries 0 to 14)
// whose answers are entries 1 to 15.
[[nodiscard]] std::vector<std::string> PortQueryOids();

// Fills device.ports from a port-table reply: entry a (1 to 15) gives a port
// when its target port is an INTEGER from 1 to 65535, enabled when its
// enabled value is the INTEGER 1. Any other binding is skipped.
void ReadPortTable(const std::vector<SnmpBinding>& bindings, PrinterDevice& device);

// When device lists no port: GET kHttpProbePath on its HTTP port; any
// well-formed response head (whatever its status) adds {9100, enabled}.
void ProbeHttpPort(PrinterDevice& device, const SnmpOptions& options);

// ---- Events ----

// Carries one identified printer to the owner of a search.
class PrinterFoundEvent : public wxEvent {
 public:
  explicit PrinterFoundEvent(const PrinterDevice& device);
  [[nodiscard]] wxEvent* Clone() const override { return new PrinterFoundEvent(*this); }
  [[nodiscard]] const PrinterDevice& GetDevice() const { return m_device; }

 private:
  PrinterDevice m_device;
};

wxDECLARE_EVENT(EVT_PRINTER_FOUND, PrinterFoundEvent);
// A wxThreadEvent with id 0 and no data: the search has ended.
wxDECLARE_EVENT(EVT_PRINTER_SEARCH_DONE, wxThreadEvent);

// ---- Search ----

struct PrinterSearchOptions {
  SnmpOptions snmp;
  // How long each broadcast address is listened to for answers.
  std::uint32_t discoveryWaitMs = 1000;
  // How long the search waits for identification answers at the end.
  std::uint32_t identifyWaitMs = 500;
  // The broadcast addresses to ask; empty: those of this machine
  // ("255.255.255.255" and each IPv4 subnet's directed broadcast).
  std::function<std::vector<std::string>()> broadcastTargets;
};

// Runs one search on a thread of its own. Every identified printer (each of
// the devices given, then each distinct responder) is queued to owner as an
// EVT_PRINTER_FOUND; EVT_PRINTER_SEARCH_DONE follows last, also after a
// cancel or a failure. owner must outlive the thread (Wait or destroy first).
class PrinterSearchThread {
 public:
  PrinterSearchThread(wxEvtHandler* owner, std::deque<PrinterDevice> devices,
                      PrinterSearchOptions options = {});
  // Cancels and waits.
  ~PrinterSearchThread();
  PrinterSearchThread(const PrinterSearchThread&) = delete;
  PrinterSearchThread& operator=(const PrinterSearchThread&) = delete;

  // Starts the thread once; false when it could not start (nothing is sent,
  // and the done event is queued at once).
  [[nodiscard]] bool Run();
  // Asks the search to stop; it ends within about 100 ms (one HTTP probe at
  // most longer).
  void Cancel() { m_cancel.store(true); }
  [[nodiscard]] bool IsCancelled() const { return m_cancel.load(); }
  // Waits for the thread to end.
  void Wait();

 private:
  void Entry();
  void NotifyFinished();
  [[nodiscard]] std::vector<std::string> Discover();
  void IdentifyAll(const std::vector<std::string>& responders);

  wxEvtHandler* m_owner;
  std::deque<PrinterDevice> m_devices;
  PrinterSearchOptions m_options;
  std::atomic<bool> m_cancel{false};
  std::thread m_thread;
};

// The one search of the process.
class PrinterSearchHolder {
 public:
  ~PrinterSearchHolder() { Stop(true); }

  // Starts a search unless one is held; false when one is held or the thread
  // could not start.
  [[nodiscard]] bool Start(wxEvtHandler* owner, std::deque<PrinterDevice> devices,
                           PrinterSearchOptions options = {});
  // True while a search is held (running, or ended but not yet stopped).
  [[nodiscard]] bool IsHeld() const;
  // Without wait: only asks the search to stop. With wait: asks it, waits for
  // it and lets it go, so another can start.
  void Stop(bool wait);

 private:
  mutable std::mutex m_lock;
  std::unique_ptr<PrinterSearchThread> m_thread;
};

[[nodiscard]] PrinterSearchHolder& GetPrinterSearchHolder();

// The raw ports of a network printer as SNMP identification reports them, for
// the job sender's wake-up loop: false when the printer was not identified.
[[nodiscard]] RawPortProbe SnmpRawPortProbe(const SnmpOptions& options = {});

}  // namespace corvada
