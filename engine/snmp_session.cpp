#include "engine/snmp_session.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>
// clang-format on

#include <poll.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

namespace corvada {

namespace {

// Net-SNMP as Debian builds it is not reentrant: its globals (request ids,
// the transport list, the session list, the MIB tree) are shared by every
// session. Every call into it, from any thread, holds this one lock; no wait
// for the network does.
std::mutex& NetSnmpLock() {
  static auto* lock = new std::mutex();  // never destroyed: detached workers may still probe at exit
  return *lock;
}

// One slice of a blocking request's wait.
constexpr int kRequestSliceMs = 50;

constexpr std::size_t kMaxDatagramsPerSession = 64;

// Dotted numeric text to sub-identifiers. Only digits and single dots; at
// least two and at most MAX_OID_LEN sub-identifiers of 32 bits.
bool ParseOid(std::string_view text, std::vector<oid>& out) {
  out.clear();
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  std::uint64_t value = 0;
  bool haveDigit = false;
  for (char c : text) {
    if (c == '.') {
      if (!haveDigit) return false;
      out.push_back(static_cast<oid>(value));
      value = 0;
      haveDigit = false;
      continue;
    }
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xFFFFFFFFull) return false;
    haveDigit = true;
  }
  out.push_back(static_cast<oid>(value));
  return out.size() >= 2 && out.size() <= MAX_OID_LEN;
}

netsnmp_pdu* BuildPdu(SnmpRequestType type, const std::vector<std::string>& oids) {
  netsnmp_pdu* pdu = snmp_pdu_create(type == SnmpRequestType::Get ? SNMP_MSG_GET : SNMP_MSG_GETNEXT);
  if (pdu == nullptr) return nullptr;
  std::vector<oid> parsed;
  for (const std::string& text : oids) {
    if (!ParseOid(text, parsed) || snmp_add_null_var(pdu, parsed.data(), parsed.size()) == nullptr) {
      snmp_free_pdu(pdu);
      return nullptr;
    }
  }
  return pdu;
}

// The peer a reply came from, out of whatever form the transport left.
SocketAddress SourceOf(const netsnmp_pdu* pdu) {
  if (pdu->transport_data == nullptr) return {};
  const sockaddr* address = nullptr;
  std::size_t room = 0;
  if (pdu->transport_data_length == static_cast<int>(sizeof(netsnmp_indexed_addr_pair)) ||
      pdu->transport_data_length == static_cast<int>(sizeof(netsnmp_addr_pair))) {
    const auto* pair = static_cast<const netsnmp_addr_pair*>(pdu->transport_data);
    address = &pair->remote_addr.sa;
    room = sizeof(pair->remote_addr);
  } else if (pdu->transport_data_length >= static_cast<int>(sizeof(sockaddr_in))) {
    address = static_cast<const sockaddr*>(pdu->transport_data);
    room = static_cast<std::size_t>(pdu->transport_data_length);
  } else {
    return {};
  }
  if (address->sa_family == AF_INET && room >= sizeof(sockaddr_in))
    return SocketAddress::FromSockaddr(address, sizeof(sockaddr_in));
  if (address->sa_family == AF_INET6 && room >= sizeof(sockaddr_in6))
    return SocketAddress::FromSockaddr(address, sizeof(sockaddr_in6));
  return {};
}

// Copies a reply into plain values; nothing of the PDU is used afterwards.
SnmpResponse CopyResponse(const netsnmp_pdu* pdu) {
  SnmpResponse out;
  out.errorStatus = static_cast<int>(pdu->errstat);
  out.from = SourceOf(pdu);
  for (const netsnmp_variable_list* var = pdu->variables; var != nullptr; var = var->next_variable) {
    SnmpBinding binding;
    if (var->name != nullptr && var->name_length <= MAX_OID_LEN)
      binding.oid = OidToText({reinterpret_cast<const unsigned long*>(var->name), var->name_length});
    switch (var->type) {
      case ASN_INTEGER:
        if (var->val.integer != nullptr && var->val_len >= sizeof(long)) {
          binding.type = SnmpValueType::Integer;
          binding.integer = *var->val.integer;
        } else {
          binding.type = SnmpValueType::Other;
        }
        break;
      case ASN_OCTET_STR:
        binding.type = SnmpValueType::OctetString;
        if (var->val.string != nullptr && var->val_len > 0)
          binding.bytes.assign(reinterpret_cast<const char*>(var->val.string), var->val_len);
        break;
      case ASN_OBJECT_ID:
        binding.type = SnmpValueType::ObjectId;
        if (var->val.objid != nullptr && var->val_len / sizeof(oid) <= MAX_OID_LEN)
          binding.bytes =
              OidToText({reinterpret_cast<const unsigned long*>(var->val.objid), var->val_len / sizeof(oid)});
        break;
      case ASN_NULL:
      case SNMP_NOSUCHOBJECT:
      case SNMP_NOSUCHINSTANCE:
      case SNMP_ENDOFMIBVIEW:
        binding.type = SnmpValueType::Null;
        break;
      default:
        binding.type = SnmpValueType::Other;
        break;
    }
    out.bindings.push_back(std::move(binding));
  }
  return out;
}

// "udp:1.2.3.4:161" or "udp6:[::1]:161" from a numeric address, so that no
// text from outside ever chooses a transport or names a host for Net-SNMP.
std::string PeerName(const SocketAddress& peer) {
  std::string host = peer.ToString();
  if (host.empty()) return {};
  if (peer.Family() == AF_INET6) return "udp6:[" + host + "]:" + std::to_string(peer.Port());
  return "udp:" + host + ":" + std::to_string(peer.Port());
}

}  // namespace

static_assert(sizeof(oid) == sizeof(unsigned long), "Net-SNMP sub-identifiers are unsigned long");

bool InitSnmpLibrary() {
  std::lock_guard<std::mutex> hold(NetSnmpLock());
  static std::optional<bool> started;
  if (started) return *started;

  // Only what the code asks for: no configuration files, no persistent
  // files, no MIB modules (every OID is numeric), no output on stderr.
  snmp_disable_log();
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
  netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
  // Net-SNMP makes a certificate index folder in its persistent directory
  // even with persistence off; "/dev/null" is a directory nobody can make.
  static char noPersistentDirectory[] = "/dev/null";
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, noPersistentDirectory);
  netsnmp_set_mib_directory("");
  char noModules[] = "mibs :";
  netsnmp_config_remember(noModules);

  // init_snmp sets LC_CTYPE from the environment; the program's own choice
  // of locale stays in force.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string savedLocale = current != nullptr ? current : "C";
  init_snmp("corvada-hot-folder");
  std::setlocale(LC_CTYPE, savedLocale.c_str());
  snmp_disable_log();
  started = true;
  return true;
}

std::string OidToText(std::span<const unsigned long> oidParts) {
  std::string text;
  for (unsigned long part : oidParts) {
    if (!text.empty()) text += '.';
    text += std::to_string(part);
  }
  return text;
}

struct SnmpSession::Pending {
  SnmpSession* owner = nullptr;
  Handler handler;
  // Replies (or the final null for a time-out) not yet handed to the handler.
  std::deque<std::optional<SnmpResponse>> events;
  bool finished = false;
};

struct SnmpSessionAccess {
  // Net-SNMP's callback, called from inside snmp_sess_read2, snmp_sess_timeout
  // and snmp_sess_close. It only queues; handlers run later from Deliver.
  static int OnMessage(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic);
};

int SnmpSessionAccess::OnMessage(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
  auto* pending = static_cast<SnmpSession::Pending*>(magic);
  if (pending == nullptr || pending->owner == nullptr || pending->owner->m_closing || pending->finished)
    return 1;
  switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
      // Anything but a response with our request id leaves the request
      // waiting, as if nothing had come.
      if (pdu == nullptr || pdu->command != SNMP_MSG_RESPONSE) return 0;
      pending->events.emplace_back(CopyResponse(pdu));
      if (pending->owner->m_broadcast) return 0;  // keep taking replies until the time-out
      pending->finished = true;
      return 1;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
    case NETSNMP_CALLBACK_OP_SEND_FAILED:
      pending->events.emplace_back(std::nullopt);
      pending->finished = true;
      return 1;
    default:
      return 0;
  }
}

std::unique_ptr<SnmpSession> SnmpSession::Open(const SocketAddress& peer, const SnmpSessionOptions& options) {
  if (!peer.IsValid() || peer.IsAnyAddress() || !InitSnmpLibrary()) return nullptr;
  std::string peerName = PeerName(peer);
  if (peerName.empty()) return nullptr;

  std::lock_guard<std::mutex> hold(NetSnmpLock());
  netsnmp_session settings;
  snmp_sess_init(&settings);
  settings.version = SNMP_VERSION_1;
  static char community[] = "public";
  settings.community = reinterpret_cast<u_char*>(community);
  settings.community_len = std::strlen(community);
  settings.peername = peerName.data();
  settings.timeout = static_cast<long>(options.timeoutMs) * 1000L;
  settings.retries = options.retries;
  if (options.broadcast) settings.flags |= SNMP_FLAGS_UDP_BROADCAST;

  std::unique_ptr<SnmpSession> session(new SnmpSession());
  session->m_session = snmp_sess_open(&settings);
  if (session->m_session == nullptr) return nullptr;
  session->m_broadcast = options.broadcast;
  session->m_timeoutUs = settings.timeout;
  session->m_retries = options.retries < 0 ? 0 : options.retries;
  return session;
}

SnmpSession::~SnmpSession() {
  m_closing = true;
  if (m_session != nullptr) {
    std::lock_guard<std::mutex> hold(NetSnmpLock());
    snmp_sess_close(m_session);
  }
  m_pending.clear();
}

// Sent like any other request and waited for in slices, so that the lock is
// never held while the printer takes its time (or stays silent).
bool SnmpSession::Request(SnmpRequestType type, const std::vector<std::string>& oids, SnmpResponse& out) {
  // Shared with the handler, which may outlive this call when the deadline
  // below ends the wait first.
  struct Outcome {
    bool ended = false;
    std::optional<SnmpResponse> response;
  };
  auto outcome = std::make_shared<Outcome>();
  const bool sent = SendAsync(type, oids, [outcome](const SnmpResponse* response) {
    if (outcome->ended) return;
    outcome->ended = true;
    if (response != nullptr) outcome->response = *response;
  });
  if (!sent) return false;
  // Only against a library that never reports the time-out.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::microseconds(m_timeoutUs) * (m_retries + 1) + std::chrono::seconds(1);
  SnmpSession* self[] = {this};
  while (!outcome->ended && std::chrono::steady_clock::now() < deadline) Process(self, kRequestSliceMs);
  outcome->ended = true;
  if (!outcome->response) return false;
  out = std::move(*outcome->response);
  return true;
}

bool SnmpSession::SendAsync(SnmpRequestType type, const std::vector<std::string>& oids, Handler handler) {
  auto pending = std::make_unique<Pending>();
  pending->owner = this;
  pending->handler = std::move(handler);
  std::lock_guard<std::mutex> hold(NetSnmpLock());
  netsnmp_pdu* pdu = BuildPdu(type, oids);
  if (pdu == nullptr) return false;
  int requestId = snmp_sess_async_send(m_session, pdu, SnmpSessionAccess::OnMessage, pending.get());
  if (requestId == 0) {
    snmp_free_pdu(pdu);
    return false;
  }
  m_pending[requestId] = std::move(pending);
  return true;
}

void SnmpSession::Deliver() {
  std::vector<int> ids;
  ids.reserve(m_pending.size());
  for (const auto& [id, pending] : m_pending) ids.push_back(id);
  for (int id : ids) {
    auto found = m_pending.find(id);
    if (found == m_pending.end()) continue;
    Pending* pending = found->second.get();
    while (!pending->events.empty()) {
      std::optional<SnmpResponse> event = std::move(pending->events.front());
      pending->events.pop_front();
      if (pending->handler) pending->handler(event ? &*event : nullptr);
    }
    // The handler may have sent more on this session; the map may have moved
    // on, so look the request up again.
    found = m_pending.find(id);
    if (found != m_pending.end() && found->second->finished && found->second->events.empty())
      m_pending.erase(found);
  }
}

void SnmpSession::Process(std::span<SnmpSession* const> sessions, int waitMs) {
  std::vector<pollfd> fds;
  std::vector<SnmpSession*> owners;
  {
    std::lock_guard<std::mutex> hold(NetSnmpLock());
    for (SnmpSession* session : sessions) {
      if (session == nullptr || session->m_session == nullptr) continue;
      netsnmp_transport* transport = snmp_sess_transport(session->m_session);
      if (transport == nullptr || transport->sock < 0) continue;
      fds.push_back({transport->sock, POLLIN, 0});
      owners.push_back(session);
    }
  }
  if (!fds.empty()) {
    // The wait holds no lock: other threads' sessions go on meanwhile.
    int ready = poll(fds.data(), fds.size(), waitMs < 0 ? 0 : waitMs);
    std::lock_guard<std::mutex> hold(NetSnmpLock());
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
      // Read what is queued, a bounded number of datagrams per round.
      for (std::size_t n = 0; n < kMaxDatagramsPerSession; ++n) {
        netsnmp_large_fd_set set;
        netsnmp_large_fd_set_init(&set, fds[i].fd + 1);
        NETSNMP_LARGE_FD_SET(fds[i].fd, &set);
        snmp_sess_read2(owners[i]->m_session, &set);
        netsnmp_large_fd_set_cleanup(&set);
        pollfd again{fds[i].fd, POLLIN, 0};
        if (poll(&again, 1, 0) <= 0 || (again.revents & POLLIN) == 0) break;
      }
    }
  } else if (waitMs > 0) {
    poll(nullptr, 0, waitMs);
  }
  {
    std::lock_guard<std::mutex> hold(NetSnmpLock());
    for (SnmpSession* session : sessions) {
      if (session != nullptr && session->m_session != nullptr) snmp_sess_timeout(session->m_session);
    }
  }
  // Handlers run without the lock: they may send again.
  for (SnmpSession* session : sessions) {
    if (session != nullptr) session->Deliver();
  }
}

}  // namespace corvada
