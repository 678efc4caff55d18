// A minimal HTTP/1.0 client: one request per connection, request headers in a
// map, a byte-by-byte reader of the status line and header block, and body
// reading until the server closes. Devices on the network are not trusted:
// the header block is bounded and the whole exchange has a deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/sockets.h"

namespace corvada {

// Limits on what a device may send before the body.
inline constexpr std::size_t kHttpMaxLineBytes = 8192;
inline constexpr std::size_t kHttpMaxHeadBytes = 65536;
inline constexpr std::size_t kHttpMaxHeaderLines = 128;
// Default time from Connect to the end of the body.
inline constexpr std::uint32_t kHttpOverallTimeoutMs = 10000;

// "name/r<revision> (platform)" from a revision tag "$Revision: <revision> $";
// the name alone when the tag is not of that form.
[[nodiscard]] std::string BuildLibraryAgent(std::string_view name, std::string_view revisionTag,
                                            std::string_view platformWord);

// The User-Agent of every request, built once per process.
[[nodiscard]] const std::string& HttpLibraryAgent();

// The Host header value: the host (in brackets when it is an IPv6 literal
// reached over IPv6), then ":port" when alwaysSendPort is set or port is not 80.
[[nodiscard]] std::string HttpHostValue(const std::string& host, std::uint16_t port, bool alwaysSendPort,
                                        bool overIpv6);

// The connection and the state of its one exchange.
struct HttpSession {
  SharedSocket socket;
  // Request headers, ordered bytewise by name.
  std::map<std::string, std::string> headers;
  // Response headers; kept apart so a response never turns into request
  // headers.
  std::map<std::string, std::string> responseHeaders;
  bool responseStarted = false;
  int statusCode = 0;
  std::string statusText;
  SocketDeadline deadline{};

  // Sends the request (GET without a body, POST with one) and reads the
  // status line and headers. False without a connection, on a send failure,
  // a malformed status line, a read failure or time-out, or a header block
  // beyond the limits. A CR or LF in the path or in a header's name or value
  // refuses the request before anything is sent.
  [[nodiscard]] bool SendRequest(std::string_view path, const void* body, std::size_t length);

  // Reads one line, terminator included, into out (appended). NUL bytes are
  // dropped. False on a receive failure, a time-out or a line longer than
  // limit bytes; what was read is appended all the same.
  [[nodiscard]] bool ReadLine(std::string& out, std::size_t limit);
};

class HttpClient {
 public:
  explicit HttpClient(std::uint32_t overallTimeoutMs = kHttpOverallTimeoutMs);
  virtual ~HttpClient() = default;

  // Connects to host:port and sets the Host and User-Agent headers. The Host
  // value carries the port when alwaysSendPort is set or the port is not 80;
  // an IPv6 literal is put in brackets. False when no connection was made
  // (the headers then stay as they were).
  [[nodiscard]] virtual bool Connect(const std::string& host, std::uint16_t port, bool alwaysSendPort,
                                     std::uint32_t connectTimeoutMs, std::uint32_t ioTimeoutMs);
  virtual void SetHeader(const std::string& name, const std::string& value);
  // The response header once a response has begun, else the request header
  // (exact, case-sensitive name). False when absent.
  [[nodiscard]] virtual bool GetHeader(const std::string& name, std::string& value) const;
  [[nodiscard]] virtual bool Get(std::string_view path);
  [[nodiscard]] virtual bool Send(std::string_view path, const void* body, std::size_t length);
  // Reads until length bytes came or the server closed; false without a
  // connection, on a receive error or when the deadline passed.
  [[nodiscard]] virtual bool ReadSome(void* buffer, std::size_t length, std::size_t* received);
  // Appends the body up to the server's close (true) or a failure (false).
  [[nodiscard]] virtual bool ReadAll(std::string& out);
  [[nodiscard]] virtual int StatusCode() const;
  [[nodiscard]] virtual std::string StatusText() const;
  [[nodiscard]] virtual bool GetAndReadAll(std::string_view path, std::string& out);

  [[nodiscard]] const std::shared_ptr<HttpSession>& Session() const { return m_session; }

 private:
  std::shared_ptr<HttpSession> m_session;
  std::uint32_t m_overallTimeoutMs;
};

}  // namespace corvada
