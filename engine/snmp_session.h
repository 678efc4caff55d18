// A small SNMP version 1 client over Net-SNMP's single-session API.
//
// Every Net-SNMP call of the program lives in snmp_session.cpp, each behind one
// process-wide lock, since the library is not reentrant. A session belongs to
// the thread that opened it; sessions are never shared. Replies are
// copied into plain values here, so the rest of the engine never sees a
// Net-SNMP structure and never trusts one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/sockets.h"

namespace corvada {

enum class SnmpValueType : int {
  Integer,      // INTEGER (also Counter, Gauge, TimeTicks: anything with an integer)
  OctetString,  // OCTET STRING
  ObjectId,     // OBJECT IDENTIFIER; the value is its dotted text
  Null,         // NULL and the v2 exceptions (noSuchObject, endOfMibView...)
  Other,        // anything else (IpAddress, Opaque, BIT STRING...)
};

// One variable binding as it came back.
struct SnmpBinding {
  std::string oid;  // dotted numeric text without a leading dot
  SnmpValueType type = SnmpValueType::Null;
  std::int64_t integer = 0;
  std::string bytes;  // octet string bytes, or the dotted text of an OID value
};

struct SnmpResponse {
  int errorStatus = 0;  // 0 noError; 2 noSuchName...
  std::vector<SnmpBinding> bindings;
  // Where the reply came from (its address and port); invalid when unknown.
  SocketAddress from;
};

enum class SnmpRequestType : int { Get, GetNext };

struct SnmpSessionOptions {
  std::uint32_t timeoutMs = 500;
  int retries = 1;
  // SO_BROADCAST on, and every reply to a request is taken until it times out.
  bool broadcast = false;
};

// Initialises Net-SNMP once per process: no configuration files, no MIBs, no
// persistent state, no log output. False when the library cannot start.
[[nodiscard]] bool InitSnmpLibrary();

// The dotted text of an OID of n sub-identifiers.
[[nodiscard]] std::string OidToText(std::span<const unsigned long> oid);

class SnmpSession {
 public:
  // Called once per reply; with a null response once the request has timed
  // out (for a broadcast request: once its listening time is over).
  using Handler = std::function<void(const SnmpResponse* response)>;

  // A session to peer (numeric address with its port; community "public",
  // version 1). Null when the peer is invalid or the session cannot be opened.
  [[nodiscard]] static std::unique_ptr<SnmpSession> Open(const SocketAddress& peer,
                                                         const SnmpSessionOptions& options);
  ~SnmpSession();
  SnmpSession(const SnmpSession&) = delete;
  SnmpSession& operator=(const SnmpSession&) = delete;

  // Sends the request and waits for its reply (with the session's retries).
  // False when an OID text cannot be parsed, nothing could be sent or nothing
  // came back; a reply with an error status is still true.
  [[nodiscard]] bool Request(SnmpRequestType type, const std::vector<std::string>& oids, SnmpResponse& out);

  // Sends the request; handler runs from Process() on this thread. False when
  // nothing was sent (the handler then never runs).
  [[nodiscard]] bool SendAsync(SnmpRequestType type, const std::vector<std::string>& oids, Handler handler);

  // Requests sent with SendAsync whose handler has not had its last call.
  [[nodiscard]] std::size_t Outstanding() const { return m_pending.size(); }

  // Waits up to waitMs for replies on the given sessions, reads what came,
  // handles time-outs and resends, then runs the handlers. Handlers may send
  // new requests, but must not close a session that is being processed.
  static void Process(std::span<SnmpSession* const> sessions, int waitMs);

 private:
  struct Pending;
  friend struct SnmpSessionAccess;
  SnmpSession() = default;
  void Deliver();

  void* m_session = nullptr;  // Net-SNMP's opaque single-session pointer
  bool m_broadcast = false;
  long m_timeoutUs = 0;
  int m_retries = 0;
  bool m_closing = false;
  std::map<int, std::unique_ptr<Pending>> m_pending;
};

}  // namespace corvada
