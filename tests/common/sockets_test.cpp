/*
 * Tests the socket layer: MAC address parsing, numeric address text, SocketAddress equality, IPv4
 * broadcast target selection from adapter prefixes, TCP connecting with time-outs over one or
 * several addresses, UDP sockets, and sending and receiving under peer close, stalls, deadlines
 * and oversized datagrams. Tests talk only to loopback helpers whose port is filled in after
 * binding, so no outside network is needed. Each error kind is read through LastSocketError
 * straight after the failing call.
 */
#include "common/sockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>

#include <thread>

#include "tests/common/loopback_peer.h"

namespace corvada {

namespace {

SocketAddress Loopback(std::uint16_t port) { return SocketAddress::FromText("127.0.0.1", port); }

SocketAddress Ip(const char* text) { return SocketAddress::FromText(text); }

// Reads the descriptor's status flags; a socket is blocking when O_NONBLOCK is clear.
bool IsBlocking(const SharedSocket& socket) { return (fcntl(socket->Handle(), F_GETFL) & O_NONBLOCK) == 0; }

// ---- Addresses and hardware addresses ----

TEST(ParseMacAddress, AcceptsSeparatedGroupsAndPlainDigits) {
  const MacAddress expected{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
  // Separators may be dashes, colons or a mix, and a group may have any number of digits if its
  // value fits a byte ("000", "0055"); a plain digit run is read as one number, so "1122334455"
  // gains a leading zero byte.
  for (const char* text : {"00-11-22-33-44-55", "00:11:22:33:44:55", "00-11:22-33:44-55", "0:11:22:33:44:55",
                           "000:11:22:33:44:0055", "001122334455", "1122334455"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseMacAddress(text), expected);
  }
  // Single-digit groups are accepted and hex digits are case-insensitive.
  EXPECT_EQ(ParseMacAddress("a:B:c:D:e:F"), (MacAddress{{0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}}));
  EXPECT_EQ(ParseMacAddress("FFFFFFFFFFFF"), (MacAddress{{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}));
}

// A rejection is not an error code: it yields the unset, all-zero MacAddress.
TEST(ParseMacAddress, RejectionsGiveZeroBytes) {
  // Rejected forms: too few or too many groups, a trailing or leading separator, 13 plain digits,
  // a group over 0xff, an empty group and non-hex characters.
  for (const char* text :
       {"", "00:11:22:33:44", "00:11:22:33:44:55:", "00:11:22:33:44:55:66", "1001122334455",
        "00:11:22:33:44:100", "00::22:33:44:55", "zz:11:22:33:44:55", "0011223344zz",
        // 17 digits would wrap a 64-bit value around to 1
        "10000000000000001", ":11:22:33:44:55"}) {
    SCOPED_TRACE(text);
    MacAddress mac = ParseMacAddress(text);
    EXPECT_FALSE(mac.IsSet());
  }
}

TEST(AddressText, FormatsNumericForms) {
  EXPECT_EQ(FormatIpv4(192, 168, 1, 255), "192.168.1.255");
  EXPECT_EQ(FormatIpv4(0, 0, 0, 0), "");
  EXPECT_EQ(FormatIpv4(0, 0, 0, 1), "0.0.0.1");

  const std::uint8_t loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::uint8_t link6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::uint8_t v4[4] = {10, 0, 0, 5};
  // IPv6 text compresses the longest run of zero groups to "::".
  EXPECT_EQ(AddressToText(AF_INET6, loop6), "::1");
  EXPECT_EQ(AddressToText(AF_INET6, link6), "fe80::1");
  EXPECT_EQ(AddressToText(AF_INET, v4), "10.0.0.5");
  EXPECT_EQ(AddressToText(AF_INET, loop6), "");  // wrong length for the family
  // A family other than IPv4 or IPv6 gives empty text.
  EXPECT_EQ(AddressToText(AF_UNIX, v4), "");
}

TEST(SocketAddress, EqualityIgnoresFlowAndScopeButNotPort) {
  // Builds fe80::1 port 9100 by hand; the copy b differs only in scope id and flow info.
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(9100);
  a.sin6_addr.s6_addr[0] = 0xfe;
  a.sin6_addr.s6_addr[1] = 0x80;
  a.sin6_addr.s6_addr[15] = 1;
  sockaddr_in6 b = a;
  b.sin6_scope_id = 3;
  b.sin6_flowinfo = 7;
  SocketAddress sa = SocketAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&a), sizeof a);
  SocketAddress sb = SocketAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&b), sizeof b);
  ASSERT_TRUE(sa.IsValid());
  EXPECT_EQ(sa, sb);
  // ToString gives the address alone, without the port.
  EXPECT_EQ(sa.ToString(), "fe80::1");
  sb.SetPort(9101);
  EXPECT_FALSE(sa == sb);
  EXPECT_FALSE(Loopback(1) == Ip("127.0.0.2"));

  // Only the two exact sizes of a matching family are taken.
  EXPECT_FALSE(SocketAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&a), 16).IsValid());
  // 16 is the IPv4 structure length, which does not fit the IPv6 family; 20 fits neither.
  EXPECT_FALSE(SocketAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&a), 20).IsValid());
  // Two default, invalid addresses still compare equal.
  EXPECT_EQ(SocketAddress(), SocketAddress());
}

// ---- Broadcast targets ----

struct BroadcastCase {
  const char* name;
  // Each adapter is address text with a prefix length in bits.
  std::vector<std::pair<const char*, unsigned>> adapters;
  std::size_t usable;                 // pairs the selection keeps
  std::vector<std::string> directed;  // after "255.255.255.255"
};

TEST(BroadcastTargets, FromAdapterPrefixes) {
  const BroadcastCase cases[] = {
      {"class C", {{"192.168.1.17", 24}}, 1, {"192.168.1.255"}},
      {"class A", {{"10.1.2.3", 8}}, 1, {"10.255.255.255"}},
      {"prefix inside an octet", {{"172.16.5.4", 20}}, 1, {"172.16.15.255"}},
      {"a /31 link", {{"10.0.0.6", 31}}, 1, {"10.0.0.7"}},
      {"host masks give nothing", {{"192.168.1.1", 32}, {"192.168.1.2", 0}, {"192.168.1.3", 40}}, 3, {}},
      {"loopback and zero addresses are left out", {{"127.0.0.1", 8}, {"0.0.0.0", 8}}, 0, {}},
      {"link-local range is left out but its edges stay",
       {{"169.254.10.20", 16},
        {"169.254.1.0", 16},
        {"169.254.254.255", 16},
        {"169.254.0.5", 16},
        {"169.254.255.7", 16}},
       2,
       {"169.254.255.255", "169.254.255.255"}},
      {"other loopback addresses stay", {{"127.0.0.2", 8}}, 1, {"127.255.255.255"}},
      {"IPv6 addresses are not broadcast to", {{"fd00::2", 64}, {"fe80::1", 64}}, 0, {}},
      {"every adapter counts, in order",
       {{"10.0.0.1", 24}, {"10.0.1.1", 24}, {"10.0.2.1", 24}, {"192.168.7.9", 16}},
       4,
       {"10.0.0.255", "10.0.1.255", "10.0.2.255", "192.168.255.255"}},
      {"two adapters in one subnet give two targets, a repeated pair one",
       {{"10.0.0.1", 24}, {"10.0.0.2", 24}, {"10.0.0.1", 24}},
       2,
       {"10.0.0.255", "10.0.0.255"}},
  };
  for (const BroadcastCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AdapterPrefix> adapters;
    for (auto [text, prefix] : c.adapters) {
      adapters.push_back({Ip(text), prefix});
      // Stops the case if the text fails to parse, so a typo is not taken for a selection result.
      ASSERT_TRUE(adapters.back().address.IsValid()) << text;
    }
    AddressPairDeque ipv4;
    // SelectIpv4Pairs returns true only when it kept at least one pair.
    EXPECT_EQ(SelectIpv4Pairs(MakeAddressPairs(adapters), ipv4), c.usable > 0);
    EXPECT_EQ(ipv4.size(), c.usable);
    // The limited broadcast always comes first, then directed targets in adapter order.
    std::vector<std::string> expected{"255.255.255.255"};
    expected.insert(expected.end(), c.directed.begin(), c.directed.end());
    EXPECT_EQ(BroadcastTargetTexts(ipv4), expected);
  }
}

TEST(BroadcastTargets, MasksFromPrefixLengths) {
  EXPECT_EQ(MaskFromPrefix(AF_INET, 20).ToString(), "255.255.240.0");
  EXPECT_EQ(MaskFromPrefix(AF_INET, 0).ToString(), "255.255.255.255");
  EXPECT_EQ(MaskFromPrefix(AF_INET6, 64).ToString(), "ffff:ffff:ffff:ffff::");
  // A length past the family's 128 bits is clamped to a full mask.
  EXPECT_EQ(MaskFromPrefix(AF_INET6, 129).ToString(), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  EXPECT_FALSE(MaskFromPrefix(AF_UNIX, 8).IsValid());
}

TEST(BroadcastTargets, SelectionOnlyFillsAnEmptyList) {
  AddressPairDeque all = MakeAddressPairs({{Ip("10.0.0.1"), 24}});
  AddressPairDeque out = all;
  // A list that already holds pairs is left as it was and the call returns false.
  EXPECT_FALSE(SelectIpv4Pairs(all, out));
  EXPECT_EQ(out.size(), 1u);
}

TEST(BroadcastTargets, SocketsAimAtPort161WithoutSending) {
  // Building targets only creates sockets; nothing goes out.
  SnmpBroadcastTargets targets(MakeAddressPairs({{Ip("192.0.2.10"), 24}, {Ip("198.51.100.7"), 25}}));
  EXPECT_EQ(targets.AddressTexts(),
            (std::vector<std::string>{"255.255.255.255", "192.0.2.255", "198.51.100.127"}));
  for (const SharedSocket& socket : targets.Sockets()) {
    // Kind 1 is also what UdpSocketForHost returns below.
    EXPECT_EQ(socket->Kind(), 1);
    EXPECT_EQ(socket->Peer().Port(), 161);
    int on = 0;
    socklen_t size = sizeof on;
    // Reads SO_BROADCAST back to confirm every target socket has it on.
    getsockopt(socket->Handle(), SOL_SOCKET, SO_BROADCAST, &on, &size);
    EXPECT_EQ(on, 1);
  }
}

TEST(BroadcastTargets, ThisMachineListsItsLoopbackButDoesNotTargetIt) {
  AddressPairDeque pairs = GetAdapterAddressPairs();
  AddressPair loopback{Ip("127.0.0.1"), Ip("255.0.0.0")};
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), loopback), pairs.end());
  AddressPairDeque usable;
  (void)CollectIpv4AdapterPairs(usable);
  EXPECT_EQ(std::find(usable.begin(), usable.end(), loopback), usable.end());
}

// ---- Connecting ----

TEST(TcpConnect, ConnectsBlockingWithIoTimeouts) {
  std::uint16_t port = 0;
  TestFd listener = BindLoopback(AF_INET, 4, port);
  // The 2000 ms is the connect time-out and 1500 ms the I/O time-out set on the socket.
  SharedSocket socket = TcpConnect("127.0.0.1", port, 0, 2000, 1500);
  ASSERT_TRUE(socket.IsOpen());
  EXPECT_EQ(socket->Peer(), Loopback(port));
  // The returned socket is blocking; its I/O time-outs are socket options instead.
  EXPECT_TRUE(IsBlocking(socket));
  timeval tv{};
  socklen_t size = sizeof tv;
  getsockopt(socket->Handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, &size);
  // 1500 ms splits into 1 s and 500000 us.
  EXPECT_EQ(tv.tv_sec, 1);
  EXPECT_EQ(tv.tv_usec, 500000);
  // Confirms the connection really reached the listener.
  EXPECT_TRUE(AcceptWithin(listener.get(), 1000).valid());
}

TEST(TcpConnect, RefusedIsAFailureNotAConnection) {
  RefusedPort refused;
  // A long time-out: a refusal must end the attempt, not the clock.
  SharedSocket socket = TcpConnect("127.0.0.1", refused.port, 0, 60000, 1000);
  EXPECT_FALSE(socket.IsOpen());
  // A refusal is reported as kSocketOtherError, not as a time-out.
  EXPECT_EQ(LastSocketError(), kSocketOtherError);
}

TEST(TcpConnect, TimesOutOnAListenerThatNeverAnswers) {
  StalledListener stalled;
  // The connect never completes, so the 200 ms time-out decides the result.
  SharedSocket socket = TcpConnect("127.0.0.1", stalled.port, 0, 200, 1000);
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_EQ(LastSocketError(), kSocketTimedOut);
}

TEST(TcpConnect, AnEarlyRefusalDoesNotEndTheWaitForOthers) {
  RefusedPort refused;
  std::uint16_t port = 0;
  TestFd listener = BindLoopback(AF_INET, 4, port);
  // The first address refuses at once, yet the attempt goes on and the second connects.
  SharedSocket socket = TcpConnectAny({Loopback(refused.port), Loopback(port)}, {0, 0, 2000, 1000});
  ASSERT_TRUE(socket.IsOpen());
  EXPECT_EQ(socket->Peer().Port(), port);

  StalledListener stalled;
  // With one refusal and one stall, the error reported is the time-out.
  socket = TcpConnectAny({Loopback(refused.port), Loopback(stalled.port)}, {0, 0, 200, 1000});
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_EQ(LastSocketError(), kSocketTimedOut);
}

TEST(TcpConnect, ARepeatedAddressIsTriedOnce) {
  std::uint16_t port = 0;
  TestFd listener = BindLoopback(AF_INET, 4, port);
  SharedSocket socket = TcpConnectAny({Loopback(port), Loopback(port), Loopback(port)}, {0, 0, 2000, 1000});
  ASSERT_TRUE(socket.IsOpen());
  EXPECT_TRUE(AcceptWithin(listener.get(), 1000).valid());
  // No second connection arrives within 200 ms, so duplicate addresses were collapsed.
  EXPECT_FALSE(AcceptWithin(listener.get(), 200).valid());
}

TEST(TcpConnect, ResolvesHostNames) {
  std::uint16_t port = 0;
  TestFd listener = BindLoopback(AF_INET, 4, port);
  SharedSocket socket = TcpConnect("localhost", port, 0, 2000, 1000);
  ASSERT_TRUE(socket.IsOpen());
  EXPECT_EQ(socket->Peer().ToString(), "127.0.0.1");
  EXPECT_FALSE(TcpConnect("", port, 0, 200, 200).IsOpen());
}

TEST(UdpSocketForHost, AimsAtTheHostAndPort) {
  SharedSocket socket = UdpSocketForHost("127.0.0.1", UdpOptions{161});
  ASSERT_TRUE(socket.IsOpen());
  EXPECT_EQ(socket->Kind(), 1);
  EXPECT_EQ(socket->Peer(), Loopback(161));
  EXPECT_TRUE(EnableBroadcast(socket));
  // A default SharedSocket makes EnableBroadcast return false.
  EXPECT_FALSE(EnableBroadcast(SharedSocket()));
}

// ---- Sending and receiving ----

TEST(Socket, InvalidSocketsAndArgumentsFail) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  // Length 28 does not fit the IPv4 family and SOCK_SEQPACKET is not accepted, so both yield
  // closed sockets.
  SharedSocket wrongLength = Ipv4Socket::Create(SOCK_STREAM, reinterpret_cast<sockaddr*>(&in), 28, 80);
  SharedSocket wrongType =
      Ipv4Socket::Create(SOCK_SEQPACKET, reinterpret_cast<sockaddr*>(&in), sizeof in, 80);
  for (const SharedSocket& s : {wrongLength, wrongType}) {
    EXPECT_FALSE(s.IsOpen());
    char byte = 0;
    // A closed SharedSocket can still be dereferenced; each call reports failure instead.
    EXPECT_EQ(s->SetNonBlocking(true), -1);
    EXPECT_EQ(s->Wait(kWaitRead, 10), kWaitFailed);
    EXPECT_FALSE(s->SendAll(&byte, 1, nullptr));
    EXPECT_FALSE(s->ReceiveFill(&byte, 1, nullptr));
  }

  std::uint16_t port = 0;
  TestFd listener = BindLoopback(AF_INET, 4, port);
  SharedSocket socket = TcpConnect("127.0.0.1", port, 0, 2000, 1000);
  ASSERT_TRUE(socket.IsOpen());
  char byte = 'x';
  std::size_t sent = 99;
  // A null buffer fails and resets sent from 99 to 0.
  EXPECT_FALSE(socket->SendAll(nullptr, 1, &sent));
  EXPECT_EQ(sent, 0u);
  EXPECT_FALSE(socket->SendAll(&byte, 0, nullptr));
  // A zero length or one of INT_MAX bytes is rejected as an argument.
  EXPECT_FALSE(socket->SendAll(&byte, std::size_t{INT_MAX}, nullptr));
  EXPECT_FALSE(socket->ReceiveFill(nullptr, 1, nullptr));
}

TEST(Socket, ReceiveFillStopsEarlyWhenThePeerCloses) {
  // The peer sends 40 bytes and then closes.
  LoopbackPeer peer([](int fd, LoopbackPeer&) { LoopbackPeer::SendText(fd, std::string(40, 'a')); });
  SharedSocket socket = TcpConnect("127.0.0.1", peer.port(), 0, 2000, 2000);
  ASSERT_TRUE(socket.IsOpen());
  char buffer[100];
  std::size_t received = 0;
  // End of stream is success with a short count: 40 of 100 bytes.
  EXPECT_TRUE(socket->ReceiveFill(buffer, sizeof buffer, &received));
  EXPECT_EQ(received, 40u);
}

TEST(Socket, SlowPeerWithinTheIoTimeoutIsReadWhole) {
  // Ten single bytes 20 ms apart take about 200 ms, under the 1000 ms I/O time-out.
  LoopbackPeer peer([](int fd, LoopbackPeer&) {
    for (char ch : std::string("0123456789")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      LoopbackPeer::SendText(fd, std::string(1, ch));
    }
  });
  SharedSocket socket = TcpConnect("127.0.0.1", peer.port(), 0, 2000, 1000);
  ASSERT_TRUE(socket.IsOpen());
  char buffer[10];
  std::size_t received = 0;
  EXPECT_TRUE(socket->ReceiveFill(buffer, sizeof buffer, &received));
  EXPECT_EQ(std::string(buffer, received), "0123456789");
}

TEST(Socket, StalledPeerIsATimeOutOnABlockingSocket) {
  LoopbackPeer peer([](int fd, LoopbackPeer& self) {
    LoopbackPeer::SendText(fd, "hello");
    self.Hold();
  });
  // A 100 ms I/O time-out against a peer that sends "hello" and then goes silent.
  SharedSocket socket = TcpConnect("127.0.0.1", peer.port(), 0, 2000, 100);
  ASSERT_TRUE(socket.IsOpen());
  char buffer[10];
  std::size_t received = 0;
  EXPECT_FALSE(socket->ReceiveFill(buffer, sizeof buffer, &received));
  // The 5 bytes read before the stall are still counted.
  EXPECT_EQ(received, 5u);
  EXPECT_EQ(LastSocketError(), kSocketTimedOut);

  // The same silence on a non-blocking socket is "would block".
  ASSERT_EQ(socket->SetNonBlocking(true), 0);
  EXPECT_EQ(socket->Wait(kWaitRead, 20), kWaitTimedOut);
  EXPECT_FALSE(socket->ReceiveFill(buffer, sizeof buffer, &received));
  EXPECT_EQ(LastSocketError(), kSocketWouldBlock);
  // The send side of the stalled connection is still writable.
  EXPECT_EQ(socket->Wait(kWaitWrite, 20), kWaitReady);

  // A deadline ends a wait that the per-call time-out would not.
  ASSERT_EQ(socket->SetNonBlocking(false), 0);
  // A deadline already past fails the read before the 100 ms time-out could.
  SocketDeadline past = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket->ReceiveFill(buffer, sizeof buffer, &received, &past));
  EXPECT_EQ(LastSocketError(), kSocketTimedOut);
}

TEST(Socket, PeerClosingMidSendFailsWithoutSigpipe) {
  LoopbackPeer peer([](int fd, LoopbackPeer&) {
    char buffer[1000];
    // The peer reads at most 1000 bytes, then closes with linger zero, which resets the
    // connection.
    recv(fd, buffer, sizeof buffer, 0);
    linger hard{1, 0};  // close with a reset
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  });
  SharedSocket socket = TcpConnect("127.0.0.1", peer.port(), 0, 2000, 5000);
  ASSERT_TRUE(socket.IsOpen());
  // The layer has ignored SIGPIPE by now; with the default action back, a
  // SIGPIPE would end this test process, so only MSG_NOSIGNAL keeps it alive.
  struct sigaction saved {};
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &deflt, &saved);
  int small = 16384;
  // A small send buffer and 32 MiB of data make sure the send cannot finish before the reset.
  setsockopt(socket->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::vector<char> data(32 << 20, 'd');
  std::size_t sent = 0;
  EXPECT_FALSE(socket->SendAll(data.data(), data.size(), &sent));
  EXPECT_LT(sent, data.size());
  EXPECT_EQ(LastSocketError(), kSocketOtherError);
  // The first failure may be the reset; later sends meet a broken pipe.
  EXPECT_FALSE(socket->SendAll(data.data(), data.size(), &sent));
  // A failed send leaves sent at 0 when nothing went out.
  EXPECT_EQ(sent, 0u);

  // Restores the SIGPIPE action saved above.
  sigaction(SIGPIPE, &saved, nullptr);
}

TEST(Socket, OversizedDatagramIsReported) {
  SharedSocket udp = UdpSocketForHost("127.0.0.1", UdpOptions{9});
  ASSERT_TRUE(udp.IsOpen());
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binds to port 0 on loopback; getsockname then reads the port the system chose.
  ASSERT_EQ(bind(udp->Handle(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  socklen_t size = sizeof local;
  getsockname(udp->Handle(), reinterpret_cast<sockaddr*>(&local), &size);
  TestFd sender(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  std::string datagram(100, 'u');
  ASSERT_EQ(
      sendto(sender.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&local), size),
      100);
  char buffer[10];
  std::size_t received = 0;
  // A 100-byte datagram into a 10-byte buffer fills all 10 and is reported as too large.
  EXPECT_FALSE(udp->ReceiveFill(buffer, sizeof buffer, &received));
  EXPECT_EQ(received, 10u);
  EXPECT_EQ(LastSocketError(), kSocketMessageSize);
}

TEST(MsToTimeval, SplitsAndClamps) {
  // 2345 ms splits into 2 s and 345000 us.
  timeval tv = MsToTimeval(2345);
  EXPECT_EQ(tv.tv_sec, 2);
  EXPECT_EQ(tv.tv_usec, 345000);
  // The largest unsigned value is clamped to INT_MAX ms: 2147483 s and 647000 us.
  tv = MsToTimeval(0xFFFFFFFFu);
  EXPECT_EQ(tv.tv_sec, INT_MAX / 1000);
  EXPECT_EQ(tv.tv_usec, (INT_MAX % 1000) * 1000);
}

}  // namespace

}  // namespace corvada
