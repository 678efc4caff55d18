// Printer identification against the private snmpd and against a fake agent
// that answers with hand-made (and hand-broken) SNMP messages; the search on
// loopback and inside a network namespace of the test's own.
#include "engine/snmp_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/app.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/snmp_session.h"
#include "tests/common/loopback_peer.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/snmpd_fixture.h"

extern char** environ;

namespace corvada {

namespace {

// Queued events need an application object; wxBase's console one will do.
class WxEnvironment : public ::testing::Environment {
 public:
  // A wxBase console application object is needed, so that WaitDone can pump queued events through
  // wxAppConsole::GetInstance.
  void SetUp() override { ASSERT_TRUE(wxInitialize()); }
  void TearDown() override { wxUninitialize(); }
};
// The environment is registered during static initialisation, and GoogleTest takes ownership of
// it. The variable only exists to run that call.
[[maybe_unused]] auto* const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Receives the search's events on the test thread.
class EventSink : public wxEvtHandler {
 public:
  EventSink() {
    // Each found event appends its device. The done event records its id and counts how often it
    // came.
    Bind(EVT_PRINTER_FOUND, [this](PrinterFoundEvent& e) { found.push_back(e.GetDevice()); });
    Bind(EVT_PRINTER_SEARCH_DONE, [this](wxThreadEvent& e) {
      doneId = e.GetId();
      ++doneCount;
    });
  }
  // Handles queued events until the done event came; a guard of a minute
  // only keeps a broken search from hanging the run.
  bool WaitDone() {
    auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (doneCount == 0 && std::chrono::steady_clock::now() < guard) {
      wxAppConsole::GetInstance()->ProcessPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last pass delivers events still queued when the loop ended. The result is false both on
    // the time-out and when more than one done event came.
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    return doneCount == 1;
  }
  std::vector<PrinterDevice> found;
  int doneCount = 0;
  int doneId = -1;
};

// The port is read from the snmpd fixture's state. 0 means the fixture is not running, which the
// tests assert against.
std::uint16_t PrivateSnmpdPort() { return SnmpdPort(CORVADA_SNMPD_STATE); }

// ---- BER, just enough to build and break SNMPv1 messages ----

std::string Tlv(std::uint8_t tag, const std::string& content) {
  // BER length: the short form below 128, 0x81 plus one byte below 256, otherwise 0x82 plus two
  // big-endian bytes. For example, 300 bytes of content give 82 01 2C.
  std::string out(1, static_cast<char>(tag));
  std::size_t n = content.size();
  if (n < 128) {
    out += static_cast<char>(n);
  } else if (n < 256) {
    out += '\x81';
    out += static_cast<char>(n);
  } else {
    out += '\x82';
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  }
  return out + content;
}

// The value is written as eight big-endian bytes, then leading 00 bytes before a clear top bit and
// FF bytes before a set top bit are dropped. So 6 gives 02 01 06, 128 keeps its 00 as 02 02 00 80,
// and -1 becomes 02 01 FF.
std::string BerInt(long long value) {
  std::string bytes;
  for (int i = 7; i >= 0; --i)
    bytes += static_cast<char>((static_cast<unsigned long long>(value) >> (8 * i)) & 0xFF);
  // Minimal two's complement form.
  while (bytes.size() > 1 &&
         ((bytes[0] == '\0' && !(bytes[1] & 0x80)) || (bytes[0] == '\xFF' && (bytes[1] & 0x80))))
    bytes.erase(0, 1);
  return Tlv(0x02, bytes);
}

std::string BerStr(const std::string& value) { return Tlv(0x04, value); }

// The text is split at the dots. The first two arcs are packed into one byte as 40*a+b, so "1.3"
// gives 43. Each later arc is written in base 128 with the top bit set on all but its last byte,
// so 2699 gives 95 0B.
std::string BerOid(const std::string& text) {
  std::vector<unsigned long> parts;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t dot = text.find('.', pos);
    parts.push_back(std::stoul(text.substr(pos, dot - pos)));
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  std::string body(1, static_cast<char>(parts[0] * 40 + parts[1]));
  for (std::size_t i = 2; i < parts.size(); ++i) {
    std::string chunk(1, static_cast<char>(parts[i] & 0x7F));
    for (unsigned long v = parts[i] >> 7; v != 0; v >>= 7)
      chunk.insert(0, 1, static_cast<char>(0x80 | (v & 0x7F)));
    body += chunk;
  }
  return Tlv(0x06, body);
}

// A variable binding is a SEQUENCE of the OID and its already encoded value.
std::string Vb(const std::string& oid, const std::string& value) { return Tlv(0x30, BerOid(oid) + value); }

// This builds an SNMPv1 message (version 0, community "public") around a PDU of request id, error
// status, error index and bindings. The tag defaults to 0xA2, a GetResponse. A non-zero status
// points its error index at the first binding.
std::string Reply(long requestId, const std::vector<std::string>& bindings, int errorStatus = 0,
                  std::uint8_t pduTag = 0xA2) {
  std::string list;
  for (const std::string& binding : bindings) list += binding;
  std::string pdu =
      BerInt(requestId) + BerInt(errorStatus) + BerInt(errorStatus != 0 ? 1 : 0) + Tlv(0x30, list);
  return Tlv(0x30, BerInt(0) + BerStr("public") + Tlv(pduTag, pdu));
}

// Reads a TLV header at pos; false when it does not fit.
bool ReadHeader(const std::string& data, std::size_t& pos, std::uint8_t& tag, std::size_t& length) {
  // A header needs at least a tag byte and a first length byte.
  if (pos + 2 > data.size()) return false;
  tag = static_cast<std::uint8_t>(data[pos++]);
  auto first = static_cast<std::uint8_t>(data[pos++]);
  if (first < 0x80) {
    length = first;
  } else {
    length = 0;
    for (int i = 0; i < (first & 0x7F); ++i) {
      if (pos >= data.size()) return false;
      length = (length << 8) | static_cast<std::uint8_t>(data[pos++]);
    }
  }
  // The header is refused when the content it announces runs past the end of the data.
  return pos + length <= data.size();
}

// The PDU tag and request id of a request message.
bool ParseRequest(const std::string& data, std::uint8_t& pduTag, long& requestId) {
  std::size_t pos = 0, length = 0;
  std::uint8_t tag = 0;
  if (!ReadHeader(data, pos, tag, length) || tag != 0x30) return false;
  // The version and community are skipped by their announced lengths, without looking at their
  // contents.
  for (int skip = 0; skip < 2; ++skip) {  // version, community
    if (!ReadHeader(data, pos, tag, length)) return false;
    pos += length;
  }
  // The PDU's own tag is handed back. pos now points inside the PDU, at the request id.
  if (!ReadHeader(data, pos, pduTag, length)) return false;
  if (!ReadHeader(data, pos, tag, length) || tag != 0x02 || length == 0 || length > 4) return false;
  // The first byte is sign-extended and the rest shifted in, so 01 00 gives 256 and a lone FF
  // gives -1. Ids longer than four bytes are refused above.
  long value = static_cast<signed char>(data[pos]);
  for (std::size_t i = 1; i < length; ++i) value = (value << 8) | static_cast<std::uint8_t>(data[pos + i]);
  requestId = value;
  return true;
}

// A UDP agent on 127.0.0.1 that answers each request with what the script
// builds (nothing when the script returns an empty text).
class FakeAgent {
 public:
  using Script = std::function<std::string(std::uint8_t pduTag, long requestId)>;

  // The socket is bound to port 0 on loopback, so the kernel picks a free port, which getsockname
  // reads back. The thread starts only after m_port is known.
  explicit FakeAgent(Script script) : m_script(std::move(script)) {
    m_fd = TestFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd.get(), reinterpret_cast<sockaddr*>(&in), sizeof in);
    socklen_t length = sizeof in;
    getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&in), &length);
    m_port = ntohs(in.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~FakeAgent() {
    // Serve polls with a 20 ms time-out, so it sees the stop flag and ends within about that time.
    m_stop = true;
    m_thread.join();
  }
  std::uint16_t port() const { return m_port; }
  int requests() const { return m_requests; }

 private:
  void Serve() {
    // 65536 bytes hold any UDP payload, so no datagram is cut.
    std::string buffer(65536, '\0');
    while (!m_stop) {
      pollfd p{m_fd.get(), POLLIN, 0};
      if (poll(&p, 1, 20) != 1) continue;
      sockaddr_in peer{};
      socklen_t peerLength = sizeof peer;
      ssize_t n = recvfrom(m_fd.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                           &peerLength);
      if (n <= 0) continue;
      std::uint8_t tag = 0;
      long requestId = 0;
      // Datagrams that do not parse as requests are dropped and not counted.
      if (!ParseRequest(buffer.substr(0, static_cast<std::size_t>(n)), tag, requestId)) continue;
      ++m_requests;
      std::string answer = m_script(tag, requestId);
      // The answer goes to the address the request came from.
      if (!answer.empty())
        sendto(m_fd.get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
    }
  }

  Script m_script;
  TestFd m_fd;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  // These are atomic because the test thread reads them while Serve writes them.
  std::atomic<int> m_requests{0};
  std::thread m_thread;
};

// The four identification bindings of a good printer.
std::vector<std::string> GoodIdentity() {
  // The order is model name, sysDescr, ifType 6, and a six-byte hardware address. The indexes used
  // by with and without in ReplyCases refer to this order.
  return {Vb(kOidModelName, BerStr("Fake Printer")), Vb(kOidSysDescr, BerStr("Fake Model 1")),
          Vb(kOidIfType1, BerInt(6)),
          Vb(kOidIfPhysAddress1, BerStr(std::string("\x00\x11\x22\x33\x44\x55", 6)))};
}

std::string PortEntry(int column, int index, const std::string& value) {
  // Column 6 selects the target-port column and any other column the enabled column. The entry
  // index is appended as the last arc.
  return Vb(std::string(column == 6 ? kOidPortTargetPortPrefix : kOidPortEnabledPrefix) + "." +
                std::to_string(index),
            value);
}

// Options for loopback agents: quick time-outs, and an HTTP port that refuses.
SnmpOptions FastOptions(std::uint16_t snmpPort, std::uint16_t httpPort) {
  SnmpOptions options;
  options.snmpPort = snmpPort;
  options.httpPort = httpPort;
  // With no retries and a 150 ms time-out, a silent agent fails an attempt after about 150 ms.
  options.snmpTimeoutMs = 150;
  options.snmpRetries = 0;
  return options;
}

// This is the hardware address the private snmpd fixture reports. It is compared by every test
// that identifies against the fixture.
const MacAddress kSnmpdMac{{0x00, 0x1B, 0xA9, 0xFF, 0x0A, 0x01}};

// ---- Identification ----

TEST(PrinterIdentify, ReadsModelHardwareAddressAndPortsFromTheAgent) {
  std::uint16_t port = PrivateSnmpdPort();
  ASSERT_NE(port, 0) << "the snmpd fixture is not running";
  PrinterDevice device("127.0.0.1");
  SnmpOptions options;
  options.snmpPort = port;
  ASSERT_TRUE(device.Identify(options));
  EXPECT_EQ(device.modelName, "Office Printer 7");
  EXPECT_EQ(device.sysDescr, "Corvada Test Model X1");
  EXPECT_EQ(device.mac, kSnmpdMac);
  // The fixture lists 9100 as enabled and 515 as disabled.
  EXPECT_EQ(device.ports, (std::vector<PrinterPort>{{9100, true}, {515, false}}));

  // Identifying again gives the same result, not a second copy of the ports.
  ASSERT_TRUE(device.Identify(options));
  EXPECT_EQ(device.ports.size(), 2u);
}

TEST(PrinterIdentify, AddressesThatAreNotIdentified) {
  // The HTTP port refuses connections, so no case can be rescued by an HTTP answer.
  RefusedPort http;
  FakeAgent silent([](std::uint8_t, long) { return std::string(); });
  struct Case {
    const char* name;
    PrinterDevice device;
  };
  const Case cases[] = {
      {"empty address", PrinterDevice(std::string())},
      {"name that does not resolve", PrinterDevice("printer.invalid")},
      // Net-SNMP would read these as transport specifiers; they never reach it.
      {"transport prefix", PrinterDevice("tcp:127.0.0.1")},
      {"unix socket", PrinterDevice("unix:/tmp/agent")},
      {"agent that stays silent", PrinterDevice("127.0.0.1")},
  };
  // Each case is taken by value because the array is const and Identify updates the device.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.device.Identify(FastOptions(silent.port(), http.port)));
  }
}

// One malformed or unusual identification reply and what it must give.
struct ReplyCase {
  const char* name;
  std::function<std::string(long requestId)> identity;
  bool identified;
  // These are the expected texts when a case identifies. A case overrides them only where it
  // changes the reply.
  std::string sysDescr = "Fake Model 1";
  std::string modelName = "Fake Printer";
};

std::vector<ReplyCase> ReplyCases() {
  // with replaces the binding at one index and without removes it. Both return a script that
  // answers the given request id.
  auto with = [](std::size_t index, std::string binding) {
    return [index, binding](long id) {
      auto bindings = GoodIdentity();
      bindings[index] = binding;
      return Reply(id, bindings);
    };
  };
  auto without = [](std::size_t index) {
    return [index](long id) {
      auto bindings = GoodIdentity();
      bindings.erase(bindings.begin() + static_cast<long>(index));
      return Reply(id, bindings);
    };
  };
  std::string longOid = "1.3.6.1";
  // 4 arcs plus 200 give the 204-part OID of the case below.
  for (int i = 0; i < 200; ++i) longOid += ".7";
  return {
      {"well-formed", [](long id) { return Reply(id, GoodIdentity()); }, true},
      {"model name as OBJECT IDENTIFIER", with(0, Vb(kOidModelName, BerOid("1.3.6.1.4.1.9"))), true,
       "Fake Model 1", "1.3.6.1.4.1.9"},
      {"model name as INTEGER", with(0, Vb(kOidModelName, BerInt(5))), false},
      {"ifType not Ethernet", with(2, Vb(kOidIfType1, BerInt(24))), false},
      {"ifType as a string", with(2, Vb(kOidIfType1, BerStr("6"))), false},
      {"hardware address of 5 bytes", with(3, Vb(kOidIfPhysAddress1, BerStr("\x01\x02\x03\x04\x05"))), false},
      {"hardware address of 7 bytes", with(3, Vb(kOidIfPhysAddress1, BerStr("\x01\x02\x03\x04\x05\x06\x07"))),
       false},
      {"hardware address as INTEGER", with(3, Vb(kOidIfPhysAddress1, BerInt(42))), false},
      {"hardware address missing", without(3), false},
      {"model name missing", without(0), false},
      {"no bindings at all", [](long id) { return Reply(id, {}); }, false},
      {"foreign binding added",
       [](long id) {
         auto bindings = GoodIdentity();
         // An extra binding for an OID that was not asked for makes the whole reply count as not a
         // printer.
         bindings.push_back(Vb("1.3.6.1.2.1.1.5.0", BerStr("x")));
         return Reply(id, bindings);
       },
       false},
      {"noSuchName status", [](long id) { return Reply(id, GoodIdentity(), 2); }, false},
      {"sysDescr padded with NULs", with(1, Vb(kOidSysDescr, BerStr(std::string("Fake Model 1\0\0\0", 15)))),
       true},
      {"sysDescr with line breaks", with(1, Vb(kOidSysDescr, BerStr("Fake\r\nModel\t1"))), true,
       "Fake  Model 1"},
      {"sysDescr with a NUL inside", with(1, Vb(kOidSysDescr, BerStr(std::string("Fake\0Model", 10)))),
       false},
      {"sysDescr with terminal escapes", with(1, Vb(kOidSysDescr, BerStr("Fake\x1b[2JModel"))), false},
      {"sysDescr with ill-formed UTF-8", with(1, Vb(kOidSysDescr, BerStr("Fake \xff Model"))), true,
       "Fake \xEF\xBF\xBD Model"},
      {"sysDescr of 5000 bytes", with(1, Vb(kOidSysDescr, BerStr(std::string(5000, 'A')))), false},
      {"binding with a 204-part OID", with(1, Vb(longOid, BerStr("x"))), false},
      {"reply to another request id", [](long id) { return Reply(id + 1, GoodIdentity()); }, false},
      {"request echoed as GetRequest", [](long id) { return Reply(id, GoodIdentity(), 0, 0xA0); }, false},
      {"garbage datagram", [](long) { return std::string("\x01\x02 not an SNMP message"); }, false},
      {"message cut short",
       [](long id) {
         std::string full = Reply(id, GoodIdentity());
         // Keeping half the bytes leaves the outer length pointing past the datagram.
         return full.substr(0, full.size() / 2);
       },
       false},
      {"length beyond the datagram",
       [](long id) {
         std::string full = Reply(id, GoodIdentity());
         // The first two bytes are replaced by a header whose four-byte long-form length,
         // 0x7FFFFFFF, lies far beyond the datagram.
         return std::string("\x30\x84\x7f\xff\xff\xff", 6) + full.substr(2);
       },
       false},
      {"value length beyond its sequence",
       [](long id) {
         auto bindings = GoodIdentity();
         // The sysDescr value claims 0x1000 = 4096 bytes, but only the five bytes "short" follow
         // inside its binding.
         bindings[1] = Tlv(0x30, BerOid(kOidSysDescr) + std::string("\x04\x82\x10\x00short", 9));
         return Reply(id, bindings);
       },
       false},
  };
}

TEST(PrinterIdentify, MalformedAndUnusualRepliesNeverCrashOrPassAsPrinters) {
  RefusedPort http;
  for (const ReplyCase& c : ReplyCases()) {
    SCOPED_TRACE(c.name);
    // The port query gets an error reply: identification does not depend on it.
    FakeAgent agent(
        [&c](std::uint8_t tag, long id) { return tag == 0xA0 ? c.identity(id) : Reply(id, {}, 2); });
    PrinterDevice device("127.0.0.1");
    bool identified = device.Identify(FastOptions(agent.port(), http.port));
    EXPECT_EQ(identified, c.identified);
    if (identified) {
      EXPECT_EQ(device.sysDescr, c.sysDescr);
      EXPECT_EQ(device.modelName, c.modelName);
      EXPECT_EQ(device.mac, (MacAddress{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}));
      // The port query failed and the HTTP port refuses, so no port is recorded.
      EXPECT_TRUE(device.ports.empty());
    }
  }
}

// Only 631 and 9101 remain. 631 counts as disabled because its enabled value is text, not an
// INTEGER.
TEST(PrinterIdentify, PortTableTakesOnlyIntegerPortsInRange) {
  RefusedPort http;
  FakeAgent agent([](std::uint8_t tag, long id) {
    // The identification GET is answered normally. Any other request gets the whole port table in
    // one reply.
    if (tag == 0xA0) return Reply(id, GoodIdentity());
    return Reply(id, {
                         PortEntry(6, 1, BerInt(70000)), PortEntry(2, 1, BerInt(1)),  // beyond 16 bits
                         PortEntry(6, 2, BerInt(-1)),                                 // negative
                         PortEntry(6, 3, BerInt(0)),                                  // no port
                         PortEntry(6, 4, BerStr("9100")),                             // not an INTEGER
                         PortEntry(6, 5, BerInt(631)), PortEntry(2, 5, BerStr("1")),  // enabled as text
                         PortEntry(6, 6, BerInt(9101)), PortEntry(2, 6, BerInt(1)),   // good
                         PortEntry(6, 6, BerInt(80)),                                 // the first one counts
                         PortEntry(6, 16, BerInt(9102)),                              // beyond entry 15
                         Vb("1.3.6.1.4.1.2699.1.2.1.3.1.1.6.1", BerInt(9103)),        // no entry index
                     });
  });
  PrinterDevice device("127.0.0.1");
  ASSERT_TRUE(device.Identify(FastOptions(agent.port(), http.port)));
  EXPECT_EQ(device.ports, (std::vector<PrinterPort>{{631, false}, {9101, true}}));
}

TEST(PrinterIdentify, PrinterWithoutPortTableGetsPort9100WhenHttpAnswers) {
  std::string request;
  LoopbackPeer web([&request](int fd, LoopbackPeer&) {
    char c;
    while (request.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) request += c;
    std::string answer = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  });
  FakeAgent agent(
      [](std::uint8_t tag, long id) { return tag == 0xA0 ? Reply(id, GoodIdentity()) : Reply(id, {}, 2); });
  PrinterDevice device("127.0.0.1");
  ASSERT_TRUE(device.Identify(FastOptions(agent.port(), web.port())));
  EXPECT_EQ(device.ports, (std::vector<PrinterPort>{{9100, true}}));
  // rfind with position 0 checks only that the request starts with this line.
  EXPECT_EQ(request.rfind("GET /DRAVO_Pro HTTP/1.0\r\n", 0), 0u) << request;
}

TEST(PrinterDevice, AddressTextAndEquality) {
  PrinterDevice found(SocketAddress::FromText("10.0.0.7"));
  PrinterDevice typed("10.0.0.7");
  EXPECT_EQ(found.GetAddressText(), "10.0.0.7");
  EXPECT_EQ(typed.GetAddressText(), "10.0.0.7");
  found.modelName = typed.modelName = "Office Printer 7";
  found.sysDescr = typed.sysDescr = "Model X1";
  // The equality checked next ignores ports and hardware address, so setting ports only on one
  // side does not break it.
  found.ports = {{9100, true}};  // ports and hardware address do not take part
  EXPECT_EQ(found, typed);
  typed.sysDescr = "model x1";
  // sysDescr is compared case-sensitively.
  EXPECT_FALSE(found == typed);

  PrinterDevice both(SocketAddress::FromText("10.0.0.7"));
  both.addressText = "printer.local";
  // A device that carries both a socket address and address text gives no address text, and
  // neither does a default device.
  EXPECT_EQ(both.GetAddressText(), "");
  EXPECT_EQ(PrinterDevice().GetAddressText(), "");
}

// ---- Search ----

TEST(PrinterSearch, ReportsListedDevicesAndEachResponderOnce) {
  std::uint16_t port = PrivateSnmpdPort();
  ASSERT_NE(port, 0) << "the snmpd fixture is not running";
  EventSink sink;
  PrinterSearchOptions options;
  options.snmp.snmpPort = port;
  // The search listens for 300 ms before it ends.
  options.discoveryWaitMs = 300;
  // The agent answers on both "broadcast" addresses: it is identified once
  // as a responder, and once more as the device the caller already lists.
  options.broadcastTargets = [] { return std::vector<std::string>{"127.0.0.1", "127.0.0.1"}; };
  PrinterSearchThread search(&sink, {PrinterDevice("127.0.0.1")}, options);
  ASSERT_TRUE(search.Run());
  ASSERT_TRUE(sink.WaitDone());
  // The done event carries id 0.
  EXPECT_EQ(sink.doneId, 0);
  ASSERT_EQ(sink.found.size(), 2u);
  EXPECT_EQ(sink.found[0], sink.found[1]);
  for (const PrinterDevice& device : sink.found) {
    EXPECT_EQ(device.sysDescr, "Corvada Test Model X1");
    EXPECT_EQ(device.mac, kSnmpdMac);
    EXPECT_EQ(device.ports, (std::vector<PrinterPort>{{9100, true}, {515, false}}));
  }
  // Exactly one of the two entries has a valid socket address, so the two reports reached the sink
  // by different paths.
  EXPECT_TRUE(sink.found[0].address.IsValid() != sink.found[1].address.IsValid());
}

TEST(PrinterSearch, CancelEndsAtOnceAndTheHolderKeepsOneSearch) {
  // A listening time of ten minutes: only the cancel can end this search.
  FakeAgent silent([](std::uint8_t, long) { return std::string(); });
  PrinterSearchOptions options;
  options.snmp.snmpPort = silent.port();
  // Ten minutes of listening means that only the cancel can end this search.
  options.discoveryWaitMs = 600000;
  options.broadcastTargets = [] { return std::vector<std::string>{"127.0.0.1"}; };

  EventSink sink;
  PrinterSearchHolder& holder = GetPrinterSearchHolder();
  ASSERT_TRUE(holder.Start(&sink, {}, options));
  EXPECT_TRUE(holder.IsHeld());
  EXPECT_FALSE(holder.Start(&sink, {}, options)) << "only one search at a time";
  while (silent.requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Stop(false) only asks the search to stop and returns at once.
  holder.Stop(false);
  EXPECT_TRUE(holder.IsHeld()) << "without wait the search is only asked to stop";
  // A cancelled search still sends its done event, with nothing found.
  ASSERT_TRUE(sink.WaitDone());
  EXPECT_TRUE(sink.found.empty());
  // Stop(true) waits for the thread, after which the holder is free for another search.
  holder.Stop(true);
  EXPECT_FALSE(holder.IsHeld());
}

// ---- Search in a network of the test's own ----

// Two namespaces joined by a veth pair; the agent in one, this thread in
// the other for as long as the object lives.
class PrivateNetwork {
 public:
  // The process id keeps the namespace names of separate test runs apart. The script's "up" step
  // builds the two namespaces and the veth pair.
  PrivateNetwork() : m_tag(std::to_string(getpid())) {
    m_state = std::string(CORVADA_SNMPD_STATE) + "-netns-" + m_tag;
    m_status = RunScript({Script(), "up", m_tag, m_state, SNMP_RELAY});
    if (m_status != 0) return;
    // The thread's current namespace is kept, so the destructor can switch back.
    m_home = TestFd(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    TestFd client(open(("/run/netns/corvada-snmp-c-" + m_tag).c_str(), O_RDONLY | O_CLOEXEC));
    // setns moves only the calling thread into the client namespace, and only if both descriptors
    // opened.
    m_entered = m_home.valid() && client.valid() && setns(client.get(), CLONE_NEWNET) == 0;
  }
  ~PrivateNetwork() {
    // The thread returns to its own namespace before the namespaces are taken down.
    if (m_entered) setns(m_home.get(), CLONE_NEWNET);
    // Status 77 means namespaces could not be made, so there is nothing to remove. Any other
    // status, failure included, runs "down".
    if (m_status != 77) RunScript({Script(), "down", m_tag, m_state});
  }
  int status() const { return m_status; }
  bool entered() const { return m_entered; }

 private:
  static std::string Script() { return std::string(CORVADA_TEST_FIXTURES) + "/snmp_netns.sh"; }
  std::string m_tag;
  std::string m_state;
  int m_status = -1;
  TestFd m_home;
  bool m_entered = false;
};

TEST(PrinterSearch, FindsTheAgentOnTheSubnetOnceAndEnds) {
  PrivateNetwork network;
  if (network.status() == 77)
    GTEST_SKIP() << "network namespaces cannot be made here (needs root and ip netns)";
  ASSERT_EQ(network.status(), 0) << "the private network did not come up";
  ASSERT_TRUE(network.entered());

  // The machine's own broadcast targets, which inside the namespace are
  // 255.255.255.255 and 10.231.7.255: the agent answers both.
  EventSink sink;
  // No options are given here, so the search uses the machine's own broadcast targets.
  PrinterSearchThread search(&sink, {});
  ASSERT_TRUE(search.Run());
  ASSERT_TRUE(sink.WaitDone());
  // The agent answers on both targets but is reported once.
  ASSERT_EQ(sink.found.size(), 1u);
  const PrinterDevice& printer = sink.found.front();
  EXPECT_EQ(printer.GetAddressText(), "10.231.7.2");
  EXPECT_EQ(printer.modelName, "Office Printer 7");
  EXPECT_EQ(printer.sysDescr, "Corvada Test Model X1");
  EXPECT_EQ(printer.mac, kSnmpdMac);
  EXPECT_EQ(printer.ports, (std::vector<PrinterPort>{{9100, true}, {515, false}}));
}

// ---- The worker's raw-port probe ----

// A worker whose host identifies printers over SNMP, as the program's does,
// at the private agent, which lists port 515 as disabled. Nothing listens on
// that port, so the worker would wait out the wake-up time; the agent's
// answer fails each job at once instead, and the files stay.
TEST(WorkerRawPortProbe, PortListedAsDisabledFailsTheJobs) {
  const std::uint16_t snmpPort = PrivateSnmpdPort();
  ASSERT_NE(snmpPort, 0) << "the snmpd fixture is not running";
  {
    // The test relies on a refused connection to port 515. If something accepts, the premise does
    // not hold and the test is skipped.
    std::uint16_t port = 515;
    TestFd probe(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      GTEST_SKIP() << "something listens on 127.0.0.1:515";
  }
  struct SnmpHost : TestWorkerHost {
    // The host answers the worker's probe by asking the SNMP agent at the fixture's port.
    RawPortProbe GetRawPortProbe() override { return SnmpRawPortProbe(options); }
    SnmpOptions options;
  };
  auto host = std::make_shared<SnmpHost>();
  host->options.snmpPort = snmpPort;
  HistoryFolder history;
  PrintQueue queue;
  ScratchDir dir;
  // The 600 here matches the ten minutes of wake-up time the comment below refers to.
  const PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", 515, HeaderPlugin(), 600);
  const std::vector<std::string> paths{dir.Write("one.prn", "1"), dir.Write("two.prn", "2")};
  for (const std::string& path : paths)
    ASSERT_TRUE(queue.QueuePrintJob(MakePrintJob(dir.path(), *printer, kDefaultSettingId, {path}), host));
  // A guard far below the ten minutes of wake-up time the printer has.
  ASSERT_TRUE(WaitForIdleWorkers(queue, std::chrono::seconds(120)));
  const auto records = history.Records();
  ASSERT_EQ(records.size(), paths.size());
  // Both jobs are recorded and both failed, and the files below are left in place.
  for (const auto& record : records) EXPECT_EQ(record.result, kJobNotPrinted);
  for (const std::string& path : paths) EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace

}  // namespace corvada
