/*
 * Finds and identifies network printers over SNMP and reports them to a wx event handler. A search
 * runs on its own thread. Discover sends a broadcast Get to each broadcast target and collects the
 * addresses that answer. IdentifyAll then asks each listed device and each responder for its
 * identity objects and, through a GetNext, its port table, keeping many sessions open at once;
 * devices without a listed port get an HTTP probe once the answer window closes.
 * PrinterSearchHolder keeps at most one search thread per process, and SnmpRawPortProbe uses the
 * synchronous Identify path to check a single printer's raw ports.
 */
#include "engine/snmp_search.h"

#include <netdb.h>

#include <chrono>
#include <set>

#include "common/http_client.h"
#include "common/text.h"
#include "engine/snmp_session.h"

namespace corvada {

wxDEFINE_EVENT(EVT_PRINTER_FOUND, PrinterFoundEvent);
wxDEFINE_EVENT(EVT_PRINTER_SEARCH_DONE, wxThreadEvent);

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this many identifications in flight the search waits for answers
// before it opens more sessions (each holds a socket).
constexpr std::size_t kMaxParallelIdentifications = 256;
// One round of waiting for answers.
constexpr int kPollSliceMs = 50;

// Each entry owns one bit in ApplyIdentityReply's mask, so a reply must carry all four objects to
// count as an identity.
const std::vector<std::string>& IdentityOids() {
  static const std::vector<std::string> oids{kOidModelName, kOidSysDescr, kOidIfType1, kOidIfPhysAddress1};
  return oids;
}

// A device's text as UTF-8 fit for display and comparison. Printers pad with
// NULs; tab, CR and LF become blanks; any other control character, or more
// than kMaxSnmpTextBytes, refuses the text. Ill-formed UTF-8 becomes U+FFFD.
bool PrintableText(std::string_view raw, std::string& out) {
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  // The NUL padding is trimmed before the size check, so padding never pushes a text over the
  // limit.
  if (raw.size() > kMaxSnmpTextBytes) return false;
  std::string text;
  text.reserve(raw.size());
  for (char c : raw) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '\t' || byte == '\r' || byte == '\n') {
      text += ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      // On refusal, out keeps what it held; callers clear their fields beforehand with
      // ResetIdentity.
      return false;
    } else {
      text += c;
    }
  }
  out = WideToUtf8(Utf8ToWide(text));
  return true;
}

bool ApplyText(const SnmpBinding& binding, std::string& field) {
  // Only string-like values are read. Any other type for a text object makes ApplyIdentityVb fail,
  // and with it the whole identity reply.
  if (binding.type != SnmpValueType::OctetString && binding.type != SnmpValueType::ObjectId) return false;
  return PrintableText(binding.bytes, field);
}

// The first address of text for UDP, with port set; invalid when it does
// not resolve. Only a numeric address reaches Net-SNMP.
SocketAddress ResolveTarget(const std::string& text, std::uint16_t port) {
  if (text.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  SharedAddrInfo list = ResolveHost(text, &hints);
  if (!list) return {};
  // Only the first resolved entry is used, so a name with several addresses is asked at one of
  // them.
  SocketAddress address = SocketAddress::FromAddrInfo(list.get());
  if (!address.IsValid()) return {};
  address.SetPort(port);
  return address;
}

SnmpSessionOptions UnicastOptions(const SnmpOptions& options) {
  // Only the timeout and the retry count are set; every other session option keeps its default,
  // unlike Discover's broadcast sessions.
  SnmpSessionOptions session;
  session.timeoutMs = options.snmpTimeoutMs;
  session.retries = options.snmpRetries;
  return session;
}

// Clears everything an identification fills in, so nothing from an earlier attempt survives a
// failed one. ports must be cleared too, because ReadPortTable only appends.
void ResetIdentity(PrinterDevice& device) {
  device.modelName.clear();
  device.sysDescr.clear();
  device.mac = MacAddress{};
  device.ports.clear();
}

}  // namespace

// ---- PrinterDevice ----

PrinterDevice::PrinterDevice(std::string text) : addressText(std::move(text)) {}

PrinterDevice::PrinterDevice(const SocketAddress& socketAddress) : address(socketAddress) {}

std::string PrinterDevice::GetAddressText() const {
  // Exactly one of address and addressText must be set. With both or neither, the text is empty,
  // and Identify fails at resolution.
  if (address.IsValid() && addressText.empty()) return address.ToString();
  if (!address.IsValid() && !addressText.empty()) return addressText;
  return {};
}

bool operator==(const PrinterDevice& a, const PrinterDevice& b) {
  if (&a == &b) return true;
  // MAC and ports take no part in equality; two devices are equal on model, description and
  // address text.
  return a.modelName == b.modelName && a.sysDescr == b.sysDescr && a.GetAddressText() == b.GetAddressText();
}

// The synchronous counterpart of IdentifyAll's callbacks: a Get for the identity, then a GetNext
// for the ports, then the HTTP probe when no port is listed.
bool PrinterDevice::Identify(const SnmpOptions& options) {
  ResetIdentity(*this);
  SocketAddress target = ResolveTarget(GetAddressText(), options.snmpPort);
  if (!target.IsValid()) return false;
  std::unique_ptr<SnmpSession> session = SnmpSession::Open(target, UnicastOptions(options));
  if (!session) return false;

  SnmpResponse identity;
  if (!session->Request(SnmpRequestType::Get, IdentityOids(), identity) || identity.errorStatus != 0)
    return false;
  // A rejected reply may leave some fields partly filled; the next call's ResetIdentity clears
  // them.
  if (!ApplyIdentityReply(identity.bindings, *this)) return false;

  // Port query errors are not the printer's identity: whatever came is used.
  SnmpResponse portTable;
  if (session->Request(SnmpRequestType::GetNext, PortQueryOids(), portTable))
    ReadPortTable(portTable.bindings, *this);
  // The SNMP session is closed before the HTTP probe, so its socket is not held through the
  // probe's time-outs.
  session.reset();
  ProbeHttpPort(*this, options);
  return true;
}

bool ApplyIdentityVb(const SnmpBinding& binding, PrinterDevice& device) {
  // An OID that is not asked for, or an asked-for OID with the wrong type, returns false, so a
  // single stray binding fails the reply.
  if (binding.oid == kOidModelName) return ApplyText(binding, device.modelName);
  if (binding.oid == kOidSysDescr) return ApplyText(binding, device.sysDescr);
  if (binding.oid == kOidIfType1) return binding.type == SnmpValueType::Integer && binding.integer == 6;
  if (binding.oid == kOidIfPhysAddress1) {
    // The MAC value must have exactly the length of device.mac.bytes; any other length is refused
    // rather than cut or padded.
    if (binding.type != SnmpValueType::OctetString || binding.bytes.size() != device.mac.bytes.size())
      return false;
    for (std::size_t i = 0; i < device.mac.bytes.size(); ++i)
      device.mac.bytes[i] = static_cast<std::uint8_t>(binding.bytes[i]);
    return true;
  }
  return false;
}

bool ApplyIdentityReply(const std::vector<SnmpBinding>& bindings, PrinterDevice& device) {
  // A reply that leaves an object out would otherwise pass as identified.
  unsigned seen = 0;
  const std::vector<std::string>& wanted = IdentityOids();
  for (const SnmpBinding& binding : bindings) {
    if (!ApplyIdentityVb(binding, device)) return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      // A duplicate binding sets the same bit again. With four wanted OIDs, the mask must reach
      // 15.
      if (binding.oid == wanted[i]) seen |= 1u << i;
    }
  }
  return seen == (1u << wanted.size()) - 1;
}

std::vector<std::string> PortQueryOids() {
  std::vector<std::string> oids;
  oids.reserve(2 * kPortTableEntries);
  // GetNext on index i answers with the object that follows it, so requests on 0 to
  // kPortTableEntries-1 reach entries 1 to kPortTableEntries where those exist.
  for (int i = 0; i < kPortTableEntries; ++i) {
    oids.push_back(std::string(kOidPortTargetPortPrefix) + "." + std::to_string(i));
    oids.push_back(std::string(kOidPortEnabledPrefix) + "." + std::to_string(i));
  }
  return oids;
}

void ReadPortTable(const std::vector<SnmpBinding>& bindings, PrinterDevice& device) {
  auto firstInteger = [&bindings](const std::string& oid) -> std::int64_t {
    for (const SnmpBinding& binding : bindings) {
      // Lookup is by exact OID. A missing binding or a non-integer value reads as 0, which skips
      // the entry for a port and means disabled for the enabled flag.
      if (binding.oid == oid) return binding.type == SnmpValueType::Integer ? binding.integer : 0;
    }
    return 0;
  };
  for (int entry = 1; entry <= kPortTableEntries; ++entry) {
    const std::string index = '.' + std::to_string(entry);
    std::int64_t port = firstInteger(kOidPortTargetPortPrefix + index);
    // A port outside 1 to 65535 is a bad answer, not a port to cut to 16 bits.
    if (port < 1 || port > 65535) continue;
    // Only the value 1 counts as enabled: an entry with port 9100 and enabled 1 becomes {9100,
    // true}, while enabled 2 gives {9100, false}.
    bool enabled = firstInteger(kOidPortEnabledPrefix + index) == 1;
    device.ports.push_back({static_cast<std::uint16_t>(port), enabled});
  }
}

void ProbeHttpPort(PrinterDevice& device, const SnmpOptions& options) {
  // The probe runs only when the port table gave nothing. Any connect or GET failure leaves ports
  // empty.
  if (!device.ports.empty()) return;
  std::string host = device.GetAddressText();
  if (host.empty()) return;
  // A device that trickles bytes must not hold the caller beyond a few
  // I/O time-outs.
  HttpClient client(options.httpTimeoutMs * 4);
  if (!client.Connect(host, options.httpPort, false, options.httpTimeoutMs, options.httpTimeoutMs)) return;
  // A successful GET of kHttpProbePath adds port 9100 as enabled.
  if (client.Get(kHttpProbePath)) device.ports.push_back({9100, true});
}

// ---- Events ----

PrinterFoundEvent::PrinterFoundEvent(const PrinterDevice& device)
    : wxEvent(wxID_ANY, EVT_PRINTER_FOUND), m_device(device) {}

// ---- PrinterSearchThread ----

PrinterSearchThread::PrinterSearchThread(wxEvtHandler* owner, std::deque<PrinterDevice> devices,
                                         PrinterSearchOptions options)
    : m_owner(owner), m_devices(std::move(devices)), m_options(std::move(options)) {}

PrinterSearchThread::~PrinterSearchThread() {
  // Cancel comes first, so the destructor's join does not wait out a whole search.
  Cancel();
  Wait();
}

bool PrinterSearchThread::Run() {
  // While the thread object is joinable, a second Run refuses to start another search.
  if (m_thread.joinable()) return false;
  try {
    m_thread = std::thread(&PrinterSearchThread::Entry, this);
  } catch (...) {
    // A thread that cannot be created still posts the done event, so the owner sees the search end
    // either way.
    NotifyFinished();
    return false;
  }
  return true;
}

void PrinterSearchThread::Wait() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void PrinterSearchThread::NotifyFinished() {
  if (m_owner != nullptr) m_owner->QueueEvent(new wxThreadEvent(EVT_PRINTER_SEARCH_DONE, 0));
}

void PrinterSearchThread::Entry() {
  struct FinishGuard {
    PrinterSearchThread* thread;
    // The guard posts the done event on every return from Entry, including the early one when the
    // SNMP library fails to start.
    ~FinishGuard() { thread->NotifyFinished(); }
  } finish{this};
  if (!InitSnmpLibrary()) return;
  std::vector<std::string> responders = Discover();
  IdentifyAll(responders);
}

std::vector<std::string> PrinterSearchThread::Discover() {
  std::vector<std::string> targets =
      m_options.broadcastTargets ? m_options.broadcastTargets() : SnmpBroadcastTargets().AddressTexts();
  // An ordered set: a printer that answers on several broadcast addresses
  // is identified once.
  std::set<std::string> responders;
  for (const std::string& target : targets) {
    if (IsCancelled()) break;
    SocketAddress address = SocketAddress::FromText(target, m_options.snmp.snmpPort);
    if (!address.IsValid()) continue;
    SnmpSessionOptions broadcast;
    broadcast.timeoutMs = m_options.discoveryWaitMs;
    // Each target gets its own broadcast session with no retries, which times out after
    // discoveryWaitMs.
    broadcast.retries = 0;
    broadcast.broadcast = true;
    std::unique_ptr<SnmpSession> session = SnmpSession::Open(address, broadcast);
    if (!session) continue;
    auto collect = [&responders](const SnmpResponse* response) {
      // A null response marks the end of the wait. Only answers from a valid sender are kept,
      // keyed by address text.
      if (response != nullptr && response->from.IsValid()) responders.insert(response->from.ToString());
    };
    // Any answer to sysDescr marks the sender as a responder; its identity is asked later.
    if (!session->SendAsync(SnmpRequestType::Get, {kOidSysDescr}, collect)) continue;
    // The session times the request out after the listening time; the
    // deadline only guards against a clock that never fires.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_options.discoveryWaitMs + 500);
    SnmpSession* sessions[] = {session.get()};
    // With discoveryWaitMs 2000, the loop polls in 50 ms slices for at most 2.5 s, or until the
    // request is no longer outstanding.
    while (!IsCancelled() && session->Outstanding() > 0 && Clock::now() < deadline)
      SnmpSession::Process(sessions, kPollSliceMs);
  }
  // An empty text cannot be identified, so it is removed before the list is returned.
  responders.erase("");
  return {responders.begin(), responders.end()};
}

void PrinterSearchThread::IdentifyAll(const std::vector<std::string>& responders) {
  struct Identification {
    PrinterDevice device;
    std::unique_ptr<SnmpSession> session;
    bool done = false;
  };
  // Each job lives on the heap, so the raw pointer its callbacks capture stays valid while running
  // grows or has entries erased.
  std::vector<std::unique_ptr<Identification>> running;

  auto sessionsOf = [&running] {
    std::vector<SnmpSession*> sessions;
    for (const auto& job : running) sessions.push_back(job->session.get());
    return sessions;
  };
  auto processOnce = [&](int waitMs) {
    std::vector<SnmpSession*> sessions = sessionsOf();
    SnmpSession::Process(sessions, waitMs);
    // A job leaves running once its callbacks marked it done or its session has no request left;
    // erasing it destroys its session too.
    std::erase_if(running, [](const auto& job) { return job->done || job->session->Outstanding() == 0; });
  };
  // Printers that list no port wait for their HTTP probe until the answer
  // window is over: a probe can take longer than the whole window.
  std::vector<PrinterDevice> portless;
  auto report = [this, &portless](Identification& job) {
    job.done = true;
    // After a cancel the job is still marked done, so it leaves running, but nothing is reported.
    if (IsCancelled()) return;
    if (job.device.ports.empty()) {
      portless.push_back(job.device);
    } else if (m_owner != nullptr) {
      m_owner->QueueEvent(new PrinterFoundEvent(job.device));
    }
  };
  auto start = [&](PrinterDevice device) {
    SocketAddress target = ResolveTarget(device.GetAddressText(), m_options.snmp.snmpPort);
    // If resolution, the session or the first send fails, the device is dropped without a report.
    if (!target.IsValid()) return;
    auto job = std::make_unique<Identification>();
    job->device = std::move(device);
    job->session = SnmpSession::Open(target, UnicastOptions(m_options.snmp));
    if (!job->session) return;
    Identification* raw = job.get();
    auto onPorts = [raw, &report](const SnmpResponse* response) {
      // A null response still reports the device. Its ports stay empty from ResetIdentity, so it
      // joins portless for the HTTP probe.
      if (response != nullptr) ReadPortTable(response->bindings, raw->device);
      report(*raw);
    };
    auto onIdentity = [raw, onPorts, &report](const SnmpResponse* response) {
      if (response == nullptr || response->errorStatus != 0 ||
          !ApplyIdentityReply(response->bindings, raw->device)) {
        // A failed identity ends the job without a report.
        raw->done = true;
        return;
      }
      // If the port request cannot be sent, the device is still reported as identified, with no
      // ports.
      if (!raw->session->SendAsync(SnmpRequestType::GetNext, PortQueryOids(), onPorts)) report(*raw);
    };
    if (raw->session->SendAsync(SnmpRequestType::Get, IdentityOids(), onIdentity))
      running.push_back(std::move(job));
  };

  // The devices the caller lists first, then every responder.
  std::vector<PrinterDevice> queue(m_devices.begin(), m_devices.end());
  // The responder's address text is resolved again with the SNMP port in start.
  for (const std::string& responder : responders) queue.emplace_back(SocketAddress::FromText(responder));
  for (PrinterDevice& device : queue) {
    if (IsCancelled()) return;
    // Earlier answers are handled while requests go out.
    processOnce(0);
    while (!IsCancelled() && running.size() >= kMaxParallelIdentifications) processOnce(kPollSliceMs);
    ResetIdentity(device);
    start(std::move(device));
  }

  // The window starts after the last request went out: with identifyWaitMs 3000, the final batch
  // gets up to 3 s to answer.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_options.identifyWaitMs);
  while (!IsCancelled() && !running.empty() && Clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The last slice shrinks to the time left; with 20 ms left, the wait is 20 ms instead of 50.
    processOnce(static_cast<int>(std::min<long long>(left, kPollSliceMs)));
  }
  // Answers that come later are dropped with their sessions.
  running.clear();
  for (PrinterDevice& device : portless) {
    if (IsCancelled()) return;
    // Portless devices are probed one after another, each bounded by its own HTTP time-outs.
    ProbeHttpPort(device, m_options.snmp);
    if (m_owner != nullptr) m_owner->QueueEvent(new PrinterFoundEvent(device));
  }
}

// ---- PrinterSearchHolder ----

bool PrinterSearchHolder::Start(wxEvtHandler* owner, std::deque<PrinterDevice> devices,
                                PrinterSearchOptions options) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Only one search is held at a time; a second Start fails until the first is let go.
  if (m_thread) return false;
  m_thread = std::make_unique<PrinterSearchThread>(owner, std::move(devices), std::move(options));
  // Held even when it could not start: its done event is on the way, and the
  // owner lets it go from there as after any search.
  return m_thread->Run();
}

bool PrinterSearchHolder::IsHeld() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_thread != nullptr;
}

void PrinterSearchHolder::Stop(bool wait) {
  std::unique_ptr<PrinterSearchThread> ending;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_thread) return;
    m_thread->Cancel();
    // Without wait, the thread is only cancelled and stays held.
    if (!wait) return;
    // With wait, the thread is moved out under the lock and joined outside it, so other holder
    // calls do not block on the join, and the holder is free for a new Start.
    ending = std::move(m_thread);
  }
  ending->Wait();
}

PrinterSearchHolder& GetPrinterSearchHolder() {
  // One holder is shared by the whole process.
  static PrinterSearchHolder holder;
  return holder;
}

RawPortProbe SnmpRawPortProbe(const SnmpOptions& options) {
  // The options are copied into the closure, so the probe does not depend on the caller's copy.
  return [options](const std::string& address, std::vector<RawPortState>& ports) {
    PrinterDevice device(address);
    // An unidentified printer returns false and leaves ports untouched. An identified one returns
    // true, even with an empty list when the table and the HTTP probe both gave nothing.
    if (!device.Identify(options)) return false;
    ports.clear();
    for (const PrinterPort& p : device.ports) ports.push_back({p.port, p.enabled});
    return true;
  };
}

}  // namespace corvada
