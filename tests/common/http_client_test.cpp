/*
 * Runs HttpClient against a LoopbackPeer, a local listening socket whose script gets each accepted
 * connection and can record the request it reads. The tests pin the exact bytes of GET and POST
 * requests, the agent and Host header values, and how status lines and headers of a response are
 * parsed. They also cover bodies read until close, requests with line breaks that must never be
 * sent, and time-outs and limits that end endless or silent answers.
 */
#include "common/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/common/loopback_peer.h"

namespace corvada {

namespace {

const std::string kAgent = "VarnelhttpLibrary/r683 (Windows)";

// A peer that reads the request and answers with fixed bytes, then closes.
LoopbackPeer::Script Answer(std::string response) {
  // The response is captured by value, so the script still holds it after Answer has returned.
  return [response](int fd, LoopbackPeer& self) {
    // Reading the request first records it for peer.request() and keeps the answer from arriving
    // before the request is complete.
    self.ReadRequest(fd);
    LoopbackPeer::SendText(fd, response);
  };
}

TEST(HttpAgent, BuiltFromTheRevisionTag) {
  EXPECT_EQ(HttpLibraryAgent(), kAgent);
  // The number between "$Revision:" and "$" is taken with the extra blank dropped, giving "Lib/r12
  // (Linux)".
  EXPECT_EQ(BuildLibraryAgent("Lib", "$Revision:  12 $", "Linux"), "Lib/r12 (Linux)");
  // Each tag lacks a '$', the colon or the number, and then the agent is the bare name.
  for (const char* tag : {"683", "$$", "$Revision 683 $", "Revision: 683 $", "$Revision: 683"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(BuildLibraryAgent("Lib", tag, "Linux"), "Lib");
  }
}

TEST(HttpHost, PortAndBrackets) {
  // Port 80 is left out unless the third argument is true, any other port is always added, and the
  // fourth argument brackets an IPv6 literal but leaves a plain host name bare.
  EXPECT_EQ(HttpHostValue("10.0.0.5", 80, false, false), "10.0.0.5");
  EXPECT_EQ(HttpHostValue("10.0.0.5", 80, true, false), "10.0.0.5:80");
  EXPECT_EQ(HttpHostValue("10.0.0.5", 8080, false, false), "10.0.0.5:8080");
  EXPECT_EQ(HttpHostValue("fe80::1", 80, false, true), "[fe80::1]");
  EXPECT_EQ(HttpHostValue("printer.local", 80, false, true), "printer.local");
}

TEST(HttpClient, ProbeRequestIsExactAndResponseIsParsed) {
  LoopbackPeer peer(Answer("HTTP/1.0 200 OK\r\nServer: tiny\r\nContent-Type: text/plain\r\n\r\nbody"));
  HttpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), false, 2000, 2000));
  std::string body;
  ASSERT_TRUE(client.GetAndReadAll("/DRAVO_Pro", body));
  EXPECT_EQ(peer.request(), "GET /DRAVO_Pro HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                                "\r\nUser-Agent: " + kAgent + "\r\n\r\n");
  EXPECT_EQ(client.StatusCode(), 200);
  // The status text keeps the line's trailing CR LF.
  EXPECT_EQ(client.StatusText(), "OK\r\n");
  EXPECT_EQ(body, "body");
  std::string value;
  EXPECT_TRUE(client.GetHeader("Server", value));
  EXPECT_EQ(value, "tiny");
  // Header lookup is case-sensitive: "Server" is found, "server" is not.
  EXPECT_FALSE(client.GetHeader("server", value));
}

TEST(HttpClient, PostSendsBodyAndOnlyExactFixedHeaderNames) {
  LoopbackPeer peer(Answer("HTTP/1.0 204 No Content\r\n\r\n"));
  HttpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), true, 2000, 2000));
  client.SetHeader("X-Job", "7");
  client.SetHeader("host", "elsewhere");  // neither pass sends a miscased fixed name
  ASSERT_TRUE(client.Send("/p", "abc", 3));
  EXPECT_EQ(peer.request(), "POST /p HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                                "\r\nUser-Agent: " + kAgent + "\r\nContent-Length: 3\r\nX-Job: 7\r\n\r\nabc");
  EXPECT_EQ(client.StatusCode(), 204);
}

TEST(HttpClient, IPv6LiteralHostIsBracketed) {
  std::uint16_t probe = 0;
  // Skipped where no socket can be bound to the IPv6 loopback address.
  if (!BindLoopback(AF_INET6, 1, probe).valid()) GTEST_SKIP() << "no IPv6 loopback";
  LoopbackPeer peer(Answer("HTTP/1.0 200 OK\r\n\r\n"), AF_INET6);
  HttpClient client;
  ASSERT_TRUE(client.Connect("::1", peer.port(), false, 2000, 2000));
  ASSERT_TRUE(client.Get("/"));
  EXPECT_NE(peer.request().find("\r\nHost: [::1]:" + std::to_string(peer.port()) + "\r\n"),
            std::string::npos);
}

struct ResponseCase {
  const char* name;
  std::string response;
  bool ok;
  int status;
  std::vector<std::pair<std::string, std::string>> headers;
};

TEST(HttpClient, ResponseHeads) {
  // A 404 still counts as a response, and the version word may be in any case. A missing reason, a
  // code that is not a number or is empty, or no data at all fails. An oversized code is held at
  // INT_MAX. A head cut off before its blank line fails yet keeps status 200. Repeated names are
  // trimmed and joined with a comma ("1,2"), folded lines join with one blank, lines without a
  // name are skipped, and the explicit length 27 keeps the NUL that parsing must drop.
  const ResponseCase cases[] = {
      {"404 is a response", "HTTP/1.1 404 Not Found\r\n\r\n", true, 404, {}},
      {"version word in any case",
       "http/1.0 301 Moved\r\nLocation: /x\r\n\r\n",
       true,
       301,
       {{"Location", "/x"}}},
      {"no reason phrase", "HTTP/1.0 200\r\n\r\n", false, 0, {}},
      {"not HTTP", "FTP/1.0 200 OK\r\n\r\n", false, 0, {}},
      {"code not a number", "HTTP/1.0 abc OK\r\n\r\n", false, 0, {}},
      {"empty code", "HTTP/1.0  OK\r\n\r\n", false, 0, {}},
      {"huge code is held to 32 bits", "HTTP/1.0 99999999999999999999 Big\r\n\r\n", true, INT_MAX, {}},
      {"nothing at all", "", false, 0, {}},
      {"closed before the end of the head", "HTTP/1.0 200 OK\r\nA: 1\r\n", false, 200, {}},
      {"repeated names join without a blank",
       "HTTP/1.0 200 OK\r\nA: 1\r\nA:  2 \r\n\r\n",
       true,
       200,
       {{"A", "1,2"}}},
      {"folded lines join with a blank",
       "HTTP/1.0 200 OK\r\nA: 1\r\n\t more \r\nB: x\r\n  y\r\n\r\n",
       true,
       200,
       {{"A", "1 more"}, {"B", "x y"}}},
      {"lines without a name are skipped",
       "HTTP/1.0 200 OK\r\n: v\r\nnocolon\r\n continued\r\nC: 3\r\n\r\n",
       true,
       200,
       {{"C", "3"}}},
      {"NUL bytes are dropped",
       std::string("HTTP/1.0 200 OK\r\nD: a\0b\r\n\r\n", 27),
       true,
       200,
       {{"D", "ab"}}},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh peer and client for each case, so no state carries from one response to the next.
    LoopbackPeer peer(Answer(c.response));
    HttpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), false, 2000, 2000));
    EXPECT_EQ(client.Get("/DRAVO_Pro"), c.ok);
    EXPECT_EQ(client.StatusCode(), c.status);
    for (const auto& [name, expected] : c.headers) {
      std::string value;
      EXPECT_TRUE(client.GetHeader(name, value)) << name;
      EXPECT_EQ(value, expected) << name;
    }
  }
}

TEST(HttpClient, BodyIsReadToTheCloseWithNulBytesKept) {
  // The embedded NUL checks the body is not cut at a zero byte; the empty body checks that no body
  // at all still succeeds.
  const std::string body = std::string("a\0b", 3) + std::string(10000, 'z');
  for (const std::string& b : {std::string(), body}) {
    LoopbackPeer peer(Answer("HTTP/1.0 200 OK\r\n\r\n" + b));
    HttpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), false, 2000, 2000));
    std::string text;
    EXPECT_TRUE(client.GetAndReadAll("/", text));
    EXPECT_EQ(text, b);
  }
}

TEST(HttpClient, ResponseHeadersDoNotBecomeRequestHeaders) {
  LoopbackPeer peer(Answer("HTTP/1.0 200 OK\r\nHost: evil\r\nX-Injected: 1\r\n\r\n"));
  HttpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), false, 2000, 2000));
  ASSERT_TRUE(client.Get("/"));
  std::string value;
  EXPECT_TRUE(client.GetHeader("Host", value));
  EXPECT_EQ(value, "evil");
  // Session()->headers holds the request's headers; the response's own Host value must not replace
  // the one the client sends.
  const auto& request = client.Session()->headers;
  EXPECT_EQ(request.at("Host"), "127.0.0.1:" + std::to_string(peer.port()));
  EXPECT_EQ(request.count("X-Injected"), 0u);
}

// A line break in the path or a header would split the request: nothing of
// such a request reaches the peer, and the client reports the failure.
TEST(HttpClient, LineBreaksInPathOrHeadersAreRefusedBeforeSending) {
  struct Case {
    const char* what;
    std::string path, name, value;
  } cases[] = {
      {"CR LF in the path", "/a HTTP/1.0\r\nX-Evil: 1\r\n\r\nGET /b", "X-Job", "7"},
      {"LF alone in the path", "/a\nb", "X-Job", "7"},
      {"CR alone in the path", "/a\rb", "X-Job", "7"},
      {"CR LF in a value", "/", "X-Job", "7\r\nX-Evil: 1"},
      {"LF in a value", "/", "X-Job", "7\n"},
      {"CR LF in a name", "/", "X-Evil: 1\r\nX-Job", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The marker tells apart a peer that never read from one that read an empty request.
    std::string received = "(nothing read)";
    std::atomic<bool> read{false};
    LoopbackPeer peer([&](int fd, LoopbackPeer& self) {
      received = self.ReadRequest(fd);
      read = true;
    });
    {
      HttpClient client;
      ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), false, 2000, 2000));
      client.SetHeader(c.name, c.value);
      EXPECT_FALSE(client.Get(c.path));
      EXPECT_EQ(client.StatusCode(), 0);
    }  // closes the connection, which ends the peer's read
    // Waits up to 5 seconds (500 times 10 ms) for the peer's script to finish its read.
    for (int i = 0; i < 500 && !read; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(read);
    // An empty request means not one byte of the refused request reached the peer.
    EXPECT_EQ(received, "");
  }
  // The same request without the line break goes out.
  LoopbackPeer peer(Answer("HTTP/1.0 200 OK\r\n\r\n"));
  HttpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), false, 2000, 2000));
  client.SetHeader("X-Job", "7");
  EXPECT_TRUE(client.Get("/a"));
}

TEST(HttpClient, ConnectFailureLeavesHeadersAlone) {
  RefusedPort refused;
  HttpClient client;
  client.SetHeader("X-Keep", "1");
  EXPECT_FALSE(client.Connect("127.0.0.1", refused.port, false, 2000, 2000));
  // The header set before the failed Connect is still the only one held.
  EXPECT_EQ(client.Session()->headers.size(), 1u);
  EXPECT_FALSE(client.Get("/"));
  std::string text;
  EXPECT_FALSE(client.ReadAll(text));
  char byte;
  std::size_t got = 0;
  // With no connection, every later request or read fails instead of acting on a closed socket.
  EXPECT_FALSE(client.ReadSome(&byte, 1, &got));
}

// Devices that never finish their head: one endless line, endless lines, and
// a head dribbled byte by byte. The limits and the deadline end each.
TEST(HttpClient, EndlessHeadsAreCutOff) {
  struct Case {
    const char* name;
    std::string unit;
    int pauseMs;
    std::uint32_t overallMs;
    bool timedOut;  // ended by the deadline rather than a limit
  };
  // The first two cases are ended by a size limit long before the 60-second deadline. In the
  // third, one byte every 20 ms stays well within the 1000 ms I/O time-out, so only the 300 ms
  // overall deadline ends it.
  const Case cases[] = {
      {"one endless header line", std::string(1024, 'a'), 0, 60000, false},
      {"endless header lines", "X-Again: and again\r\n", 0, 60000, false},
      {"a slow dribble within the I/O time-out", "X", 20, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer peer([&c](int fd, LoopbackPeer& self) {
      self.ReadRequest(fd);
      // The peer stops as soon as a send fails, which happens once the client has closed.
      if (!LoopbackPeer::SendText(fd, "HTTP/1.0 200 OK\r\nX-Long: ")) return;
      // stopping() lets the endless loop end when the peer is shut down after the case.
      while (!self.stopping() && LoopbackPeer::SendText(fd, c.unit))
        if (c.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
    });
    // The constructor argument is the overall deadline in milliseconds.
    HttpClient client(c.overallMs);
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), false, 2000, 1000));
    EXPECT_FALSE(client.Get("/DRAVO_Pro"));
    // Only the deadline leaves kSocketTimedOut behind; a limit ends the read with some other
    // error.
    EXPECT_EQ(LastSocketError() == kSocketTimedOut, c.timedOut);
  }
}

TEST(HttpClient, SilentServerTimesOut) {
  LoopbackPeer peer([](int fd, LoopbackPeer& self) {
    self.ReadRequest(fd);
    self.Hold();
  });
  HttpClient client;
  // The last Connect argument, here 100, is the I/O time-out that ends the wait on a peer that
  // says nothing.
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), false, 2000, 100));
  EXPECT_FALSE(client.Get("/DRAVO_Pro"));
  EXPECT_EQ(LastSocketError(), kSocketTimedOut);
  EXPECT_EQ(client.StatusCode(), 0);
}

TEST(HttpClient, SilenceAfterTheHeadFailsTheBodyRead) {
  LoopbackPeer peer([](int fd, LoopbackPeer& self) {
    self.ReadRequest(fd);
    LoopbackPeer::SendText(fd, "HTTP/1.0 200 OK\r\n\r\npartial");
    self.Hold();
  });
  HttpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), false, 2000, 100));
  std::string text;
  EXPECT_FALSE(client.GetAndReadAll("/", text));
  // The bytes that did arrive stay in text even though the call reports failure.
  EXPECT_EQ(text, "partial");
}

}  // namespace

}  // namespace corvada
