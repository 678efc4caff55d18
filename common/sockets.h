// The socket layer for network printers: name resolution, TCP and UDP sockets
// with shared ownership, a TCP connect that tries every address of a host at
// once, blocking send and receive loops, numeric address texts, hardware
// addresses and the UDP broadcast targets of the printer search.
//
// Nothing here shows a message or throws: failures are an empty SharedSocket,
// false or an empty text, and LastSocketError() tells callers why.
// SIGPIPE is ignored process-wide from the first socket or resolution on, and
// every send passes MSG_NOSIGNAL as well.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/mac_address.h"

struct addrinfo;

namespace corvada {

// ---- Error codes ----

// What the last socket operation of the calling thread met.
enum SocketError : int {
  kSocketOk = 0,
  kSocketOtherError = 1,
  kSocketMessageSize = 2,  // a datagram larger than the buffer
  kSocketTimedOut = 3,     // a connect, send or receive time-out
  kSocketWouldBlock = 4,   // only on a non-blocking socket
  kSocketInProgress = 5,
  kSocketNoDescriptors = 6,  // the process or the system has no descriptor left
};

// The code of the calling thread's last socket operation of this layer.
[[nodiscard]] int LastSocketError();

// ms as a timeval; values above INT_MAX count as INT_MAX.
[[nodiscard]] timeval MsToTimeval(std::uint32_t ms);

// ---- Addresses ----

// An IPv4 (size 16) or IPv6 (size 28) socket address; size 0 is none.
class SocketAddress {
 public:
  static constexpr std::size_t kCapacity = 28;

  SocketAddress() = default;

  // Only lengths 16 (AF_INET) and 28 (AF_INET6) of a matching family are
  // taken; anything else gives an invalid address.
  [[nodiscard]] static SocketAddress FromSockaddr(const sockaddr* address, std::size_t length);
  [[nodiscard]] static SocketAddress FromAddrInfo(const addrinfo* entry);
  // Raw address bytes (4 for AF_INET, 16 for AF_INET6), port 0. False and
  // unchanged for any other combination.
  [[nodiscard]] bool SetIp(std::span<const std::uint8_t> bytes, int family);
  // Parses a numeric IPv4 or IPv6 text; invalid when it is neither.
  [[nodiscard]] static SocketAddress FromText(std::string_view text, std::uint16_t port = 0);

  [[nodiscard]] bool IsValid() const { return m_size == 16 || m_size == 28; }
  [[nodiscard]] int Family() const;
  [[nodiscard]] std::uint16_t Port() const;
  void SetPort(std::uint16_t port);
  [[nodiscard]] std::size_t Size() const { return m_size; }
  [[nodiscard]] const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(m_bytes.data()); }
  // The 4 or 16 address bytes; empty when invalid.
  [[nodiscard]] std::span<const std::uint8_t> IpBytes() const;
  // True when every address byte is 0 (also for an invalid address).
  [[nodiscard]] bool IsAnyAddress() const;

  // The numeric address text without port, or "" when invalid.
  [[nodiscard]] std::string ToString() const;

  // Same size, same address bytes and same port; IPv6 flow information and
  // scope id do not take part.
  friend bool operator==(const SocketAddress& a, const SocketAddress& b);

 private:
  std::size_t m_size = 0;
  alignas(8) std::array<std::uint8_t, kCapacity> m_bytes{};
};

// Numeric text of 4 (AF_INET) or 16 (AF_INET6) address bytes; "" otherwise.
[[nodiscard]] std::string AddressToText(int family, std::span<const std::uint8_t> bytes);

// "a.b.c.d" with each octet unsigned; "" when all four are 0.
[[nodiscard]] std::string FormatIpv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

// ---- Name resolution ----

// Shared owner of a getaddrinfo result list; freed with its last copy.
class SharedAddrInfo {
 public:
  SharedAddrInfo() = default;
  explicit SharedAddrInfo(addrinfo* list);
  [[nodiscard]] const addrinfo* get() const { return m_list.get(); }
  explicit operator bool() const { return m_list != nullptr; }

 private:
  std::shared_ptr<addrinfo> m_list;
};

// getaddrinfo of host with hints (null for none); empty on failure.
[[nodiscard]] SharedAddrInfo ResolveHost(const std::string& host, const addrinfo* hints);

// ---- Sockets ----

class Socket;

// Shared owner of a Socket; the socket closes with its last owner. The socket
// and its copies belong to one thread.
class SharedSocket {
 public:
  SharedSocket() = default;
  explicit SharedSocket(std::shared_ptr<Socket> socket) : m_socket(std::move(socket)) {}

  void Assign(std::shared_ptr<Socket> socket) { m_socket = std::move(socket); }
  void Release() { m_socket.reset(); }
  // Holds a socket whose handle is valid.
  [[nodiscard]] bool IsOpen() const;
  [[nodiscard]] Socket* get() const { return m_socket.get(); }
  Socket* operator->() const { return m_socket.get(); }
  explicit operator bool() const { return m_socket != nullptr; }

 private:
  std::shared_ptr<Socket> m_socket;
};

// Bits of Socket::Wait.
enum SocketWaitFlags : int {
  kWaitRead = 1,
  kWaitWrite = 2,
  kWaitError = 4,
};

// Results of Socket::Wait.
enum SocketWaitResult : int {
  kWaitReady = 0,
  kWaitTimedOut = 1,
  kWaitFailed = 2,
};

using SocketDeadline = std::chrono::steady_clock::time_point;

// One socket descriptor and the peer it is aimed at.
class Socket {
 public:
  virtual ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  [[nodiscard]] int Handle() const { return m_handle; }
  [[nodiscard]] bool IsValid() const { return m_handle >= 0; }
  // 2 stream, 1 datagram, 3 raw.
  [[nodiscard]] int Kind() const { return m_kind; }
  [[nodiscard]] const SocketAddress& Peer() const { return m_peer; }
  [[nodiscard]] socklen_t PeerLength() const { return static_cast<socklen_t>(m_peer.Size()); }

  // 0 on success, 1 when the mode cannot be changed, -1 for an invalid socket.
  [[nodiscard]] int SetNonBlocking(bool on);
  // The connection ended in order both ways: the close skips the shutdown,
  // which could only fail.
  void MarkEnded() { m_ended = true; }

  // Sends until every byte is out. False for an invalid socket, a null buffer,
  // length 0 or >= INT_MAX, and on any send error; sent (if given) then holds
  // what went out.
  [[nodiscard]] bool SendAll(const void* data, std::size_t length, std::size_t* sent);

  // Receives until length bytes arrived or the peer closed the connection
  // (both true; received tells how much came). False for an invalid socket, a
  // null buffer, length >= INT_MAX, a receive error or time-out, a datagram
  // larger than the room left (the part that fit is counted), and when
  // deadline (if given) passes first.
  [[nodiscard]] bool ReceiveFill(void* buffer, std::size_t length, std::size_t* received,
                                 const SocketDeadline* deadline = nullptr);

  // Waits for readability (kWaitRead), writability (kWaitWrite) or only an
  // error condition (kWaitError). A hang-up or error counts as ready, so the
  // next call reports it.
  [[nodiscard]] int Wait(int flags, int timeoutMs = 50);

 protected:
  Socket(int family, int type, const SocketAddress& peer);

 private:
  int m_handle = -1;
  int m_kind = 0;
  bool m_ended = false;
  SocketAddress m_peer;
};

class Ipv4Socket : public Socket {
 public:
  // A socket of type (SOCK_STREAM, SOCK_DGRAM or SOCK_RAW) aimed at the given
  // 16-byte sockaddr_in; port 0 keeps the address's port. Any other type or
  // length gives a socket with an invalid handle.
  [[nodiscard]] static SharedSocket Create(int type, const sockaddr* address, std::size_t length,
                                           std::uint16_t port);

 private:
  Ipv4Socket(int type, const SocketAddress& peer) : Socket(AF_INET, type, peer) {}
};

class Ipv6Socket : public Socket {
 public:
  // As Ipv4Socket::Create for a 28-byte sockaddr_in6.
  [[nodiscard]] static SharedSocket Create(int type, const sockaddr* address, std::size_t length,
                                           std::uint16_t port);

 private:
  Ipv6Socket(int type, const SocketAddress& peer) : Socket(AF_INET6, type, peer) {}
};

// Makes a socket of the address's family and type aimed at it.
[[nodiscard]] SharedSocket CreateSocketFor(const SocketAddress& address, int type);

// ---- Connecting ----

struct ConnectOptions {
  std::uint16_t port = 0;
  // Carried along for callers; it does not change how a connection is made.
  std::uint8_t flag = 0;
  std::uint32_t connectTimeoutMs = 0;
  // Per send and per receive call (SO_SNDTIMEO, SO_RCVTIMEO); 0 waits forever.
  std::uint32_t ioTimeoutMs = 0;
  // The connection is handed over non-blocking, without the I/O time-outs: a
  // caller that waits itself spares the calls that set and unset them.
  bool nonBlocking = false;
};

struct UdpOptions {
  std::uint16_t port = 0;
};

// Connects to every address at once (each distinct address once) and returns
// the first in list order whose connection succeeded, in blocking mode with
// the I/O time-outs set (unless nonBlocking); the others are closed. A refused or failed attempt is
// dropped; attempts still pending continue until connectTimeoutMs has passed.
// Empty when none connected (LastSocketError: kSocketTimedOut when the time
// ran out, else kSocketOtherError). options.port is not used here.
[[nodiscard]] SharedSocket TcpConnectAny(const std::vector<SocketAddress>& addresses,
                                         const ConnectOptions& options);

// Resolves host and connects to port on any of its addresses (see
// TcpConnectAny). Empty when no connection was made.
[[nodiscard]] SharedSocket TcpConnect(const std::string& host, const ConnectOptions& options);
[[nodiscard]] SharedSocket TcpConnect(const std::string& host, std::uint16_t port, std::uint8_t flag,
                                      std::uint32_t connectTimeoutMs, std::uint32_t ioTimeoutMs);

// A UDP socket aimed at port of the first address of host that gives a valid
// socket. Empty when resolution yields nothing.
[[nodiscard]] SharedSocket UdpSocketForHost(const std::string& host, const UdpOptions& options);

// SO_BROADCAST on.
[[nodiscard]] bool EnableBroadcast(const SharedSocket& socket);

// ---- Adapters and broadcast targets ----

// An adapter's unicast address and its network mask (same family).
struct AddressPair {
  SocketAddress address;
  SocketAddress mask;
  friend bool operator==(const AddressPair&, const AddressPair&) = default;
};
using AddressPairDeque = std::deque<AddressPair>;

// One adapter address as the system lists it: address and on-link prefix.
struct AdapterPrefix {
  SocketAddress address;
  unsigned prefixLength = 0;
};

// The mask of a prefix; for IPv4 a length of 0 or above 32 counts as 32, for
// IPv6 0 or above 128 counts as 128. Invalid for another family.
[[nodiscard]] SocketAddress MaskFromPrefix(int family, unsigned prefixLength);

// The pairs of the given adapter addresses in order, without repeats and
// without entries whose address or mask is invalid.
[[nodiscard]] AddressPairDeque MakeAddressPairs(const std::vector<AdapterPrefix>& adapters);

// The IPv4 and IPv6 addresses of the interfaces that are up, with their
// masks (getifaddrs); empty on failure.
[[nodiscard]] AddressPairDeque GetAdapterAddressPairs();

// Appends to out the usable IPv4 pairs of all: non-zero addresses except
// 127.0.0.1 and the link-local 169.254.1.0 to 169.254.254.255. Does nothing
// and returns false when out is not empty; otherwise true when it took one.
[[nodiscard]] bool SelectIpv4Pairs(const AddressPairDeque& all, AddressPairDeque& out);

// SelectIpv4Pairs over this machine's adapters.
[[nodiscard]] bool CollectIpv4AdapterPairs(AddressPairDeque& out);

// The texts the search sends to: "255.255.255.255", then the directed
// broadcast address (address OR NOT mask) of each IPv4 pair with a non-zero
// address and a mask that is neither 0 nor all ones. Repeats are kept.
[[nodiscard]] std::vector<std::string> BroadcastTargetTexts(const AddressPairDeque& ipv4Pairs);

// UDP sockets with SO_BROADCAST, each aimed at port 161 of one broadcast
// address of this machine (see BroadcastTargetTexts). Building the list sends
// nothing.
class SnmpBroadcastTargets {
 public:
  SnmpBroadcastTargets();
  // For tests and callers that pick the adapters themselves.
  explicit SnmpBroadcastTargets(const AddressPairDeque& ipv4Pairs);

  [[nodiscard]] const std::vector<SharedSocket>& Sockets() const { return m_sockets; }
  // The numeric address text of each socket, in the same order.
  [[nodiscard]] std::vector<std::string> AddressTexts() const;

 private:
  void Build(const AddressPairDeque& ipv4Pairs);
  std::vector<SharedSocket> m_sockets;
};

}  // namespace corvada
