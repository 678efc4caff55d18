/*
 * Connect resets the shared HttpSession, opens the socket, starts one deadline for the whole
 * exchange and sets the Host and User-Agent headers. Get or Send then run SendRequest, which
 * writes the request head and body and reads the status line and header block byte by byte through
 * ReadLine. ReadSome and ReadAll then take the body until the server closes. Every receive passes
 * the session's deadline, and the head is held to the line, byte and line-count limits.
 */
#include "common/http_client.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/text.h"

namespace corvada {

namespace {

// Devices identify the client by this agent, so its text stays as it has
// always been, platform word included.
constexpr std::string_view kLibraryName = "VarnelhttpLibrary";
constexpr std::string_view kRevisionTag = "$Revision: 683 $";
constexpr std::string_view kPlatformWord = "Windows";

// These are sent first, in this order, when present under exactly these names; the second header
// loop skips any name equal to one of them ignoring case.
const std::string_view kFixedHeaders[] = {"Host", "User-Agent", "Content-Length"};

// Leading decimal digits with an optional sign, as "%lld" reads them, held
// to the 32-bit range. False without a digit.
bool ParseStatusCode(std::string_view text, int& code) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Accumulation stops once the value passes INT_MAX + 1, so a long digit run cannot overflow
    // long long, while the remaining digits are still consumed. Keeping INT_MAX + 1 lets
    // "-2147483648" negate to INT_MIN, while "99999999999" clamps to INT_MAX.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  code = static_cast<int>(value);
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

std::string BuildLibraryAgent(std::string_view name, std::string_view revisionTag,
                              std::string_view platformWord) {
  std::string agent(name);
  // For "$Revision: 683 $" the colon is at 9 and the tag is 16 long, so the substring is " 683 "
  // and the agent becomes "<name>/r683 (<platform>)". A tag without both dollar signs or the colon
  // gives the name alone.
  std::size_t colon = revisionTag.find(':');
  if (revisionTag.size() > 2 && revisionTag.front() == '$' && revisionTag.back() == '$' &&
      colon != std::string_view::npos && colon < revisionTag.size() - 1) {
    std::string revision(revisionTag.substr(colon + 1, revisionTag.size() - colon - 2));
    TrimNarrow(revision);
    agent += "/r";
    agent += revision;
    agent += " (";
    agent += platformWord;
    agent += ")";
  }
  return agent;
}

const std::string& HttpLibraryAgent() {
  static const std::string agent = BuildLibraryAgent(kLibraryName, kRevisionTag, kPlatformWord);
  return agent;
}

std::string HttpHostValue(const std::string& host, std::uint16_t port, bool alwaysSendPort, bool overIpv6) {
  std::string value = host;
  // Only an IPv6 connection brackets a host containing a colon: "a:b" on port 8080 gives
  // "[a:b]:8080", while port 80 without alwaysSendPort adds no port.
  if (overIpv6 && host.find(':') != std::string::npos) value = "[" + host + "]";
  if (alwaysSendPort || port != 80) {
    value += ':';
    value += std::to_string(port);
  }
  return value;
}

// ---- HttpSession ----

bool HttpSession::ReadLine(std::string& out, std::size_t limit) {
  std::string line;
  std::size_t taken = 0;  // NUL bytes count against the limit too
  bool ok = true;
  // The line ends once at least two bytes are held and either the byte before last is CR or the
  // last is LF, so after a CR exactly one more byte is taken.
  while (!(line.size() >= 2 && (line[line.size() - 2] == '\r' || line.back() == '\n'))) {
    if (taken >= limit) {
      ok = false;
      break;
    }
    char ch = 0;
    std::size_t got = 0;
    if (!socket.IsOpen() || !socket->ReceiveFill(&ch, 1, &got, &deadline)) {
      ok = false;
      break;
    }
    if (got == 0) break;  // the peer closed the connection
    ++taken;
    if (ch != '\0') line += ch;
  }
  // The partial line is appended whatever the outcome; an end of stream returns true with a short
  // or empty line, which SendRequest refuses when it is empty.
  out += line;
  return ok;
}

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool HttpSession::SendRequest(std::string_view path, const void* body, std::size_t length) {
  if (!socket.IsOpen()) return false;
  statusCode = 0;
  statusText.clear();

  // A line break in the path or a header would end the line early and let
  // the rest pass as headers or a request of its own.
  if (HasLineBreak(path)) return false;
  for (const auto& [name, value] : headers)
    if (HasLineBreak(name) || HasLineBreak(value)) return false;

  std::string head = body ? "POST " : "GET ";
  head.append(path);
  head += " HTTP/1.0\r\n";
  if (body) headers["Content-Length"] = std::to_string(length);
  for (std::string_view name : kFixedHeaders) {
    auto it = headers.find(std::string(name));
    if (it != headers.end()) head += it->first + ": " + it->second + "\r\n";
  }
  for (const auto& [name, value] : headers) {
    bool fixed = false;
    for (std::string_view f : kFixedHeaders) fixed = fixed || CompareNoCase(name, f) == 0;
    if (!fixed) head += name + ": " + value + "\r\n";
  }
  head += "\r\n";
  if (!socket->SendAll(head.data(), head.size(), nullptr)) return false;
  // An empty body has nothing to send; SendAll refuses a length of 0.
  if (body && length > 0 && !socket->SendAll(body, length, nullptr)) return false;

  std::string status;
  if (!ReadLine(status, kHttpMaxLineBytes)) return false;
  // The status line counts toward kHttpMaxHeadBytes, so the header lines share what remains of the
  // 65536 bytes.
  std::size_t headBytes = status.size();
  if (!StartsWithNoCase(status, "HTTP")) return false;
  // Searching from 4 skips "HTTP". For "HTTP/1.0 200 OK\r\n" the spaces are at 8 and 12, the code
  // text is "200", and statusText keeps "OK" with the line's terminator. A status line without a
  // reason phrase has no second space and is refused.
  std::size_t first = status.find(' ', 4);
  if (first == std::string::npos) return false;
  std::size_t second = status.find(' ', first + 1);
  if (second == std::string::npos) return false;
  std::string codeText = status.substr(first + 1, second - first - 1);
  TrimNarrow(codeText);
  int code = 0;
  if (codeText.empty() || !ParseStatusCode(codeText, code)) return false;
  statusCode = code;
  statusText = status.substr(second + 1);

  responseHeaders.clear();
  // This is set before the headers are read, so GetHeader consults the response map even when the
  // loop below fails partway.
  responseStarted = true;
  std::string current;
  for (std::size_t lines = 0;; ++lines) {
    if (lines >= kHttpMaxHeaderLines || headBytes >= kHttpMaxHeadBytes) return false;
    std::string line;
    // Each line may use at most the smaller of the per-line limit and the head bytes still left,
    // so the whole head never exceeds kHttpMaxHeadBytes.
    std::size_t limit = std::min(kHttpMaxLineBytes, kHttpMaxHeadBytes - headBytes);
    if (!ReadLine(line, limit) || line.empty()) return false;
    headBytes += line.size();
    if (line == "\r\n") break;
    if (line[0] != ' ' && line[0] != '\t') {
      std::size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) continue;
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      TrimNarrow(value);
      auto it = responseHeaders.find(name);
      // A repeated header name, compared exactly, is joined onto the first value with a comma.
      if (it != responseHeaders.end())
        it->second += "," + value;
      else
        responseHeaders.emplace(name, value);
      current = name;
    } else {
      // A line starting with a space or tab continues the previous header and is appended after
      // one space; when there is no header to continue, the line is dropped.
      auto it = responseHeaders.find(current);
      if (current.empty() || it == responseHeaders.end()) {
        current.clear();
        continue;
      }
      std::string more = line;
      TrimNarrow(more);
      it->second += " " + more;
    }
  }
  return true;
}

// ---- HttpClient ----

HttpClient::HttpClient(std::uint32_t overallTimeoutMs)
    : m_session(std::make_shared<HttpSession>()), m_overallTimeoutMs(overallTimeoutMs) {}

bool HttpClient::Connect(const std::string& host, std::uint16_t port, bool alwaysSendPort,
                         std::uint32_t connectTimeoutMs, std::uint32_t ioTimeoutMs) {
  HttpSession& s = *m_session;
  s.socket.Release();
  s.statusCode = 0;
  s.statusText.clear();
  s.responseHeaders.clear();
  s.responseStarted = false;
  // One deadline, set before connecting, bounds every later receive of this exchange: status line,
  // headers and body alike.
  s.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_overallTimeoutMs);

  SharedSocket socket = TcpConnect(host, port, alwaysSendPort ? 1 : 0, connectTimeoutMs, ioTimeoutMs);
  // On a failed connect the session has already been reset and the old socket released, but the
  // request headers stay as they were.
  if (!socket.IsOpen()) return false;
  s.socket = socket;

  SetHeader("Host", HttpHostValue(host, port, alwaysSendPort, socket->Peer().Family() == AF_INET6));
  SetHeader("User-Agent", HttpLibraryAgent());
  return true;
}

void HttpClient::SetHeader(const std::string& name, const std::string& value) {
  m_session->headers[name] = value;
}

bool HttpClient::GetHeader(const std::string& name, std::string& value) const {
  // Before any response the request headers answer. Lookups are exact map finds, so case matters.
  const auto& map = m_session->responseStarted ? m_session->responseHeaders : m_session->headers;
  auto it = map.find(name);
  if (it == map.end()) return false;
  value = it->second;
  return true;
}

bool HttpClient::Get(std::string_view path) { return m_session->SendRequest(path, nullptr, 0); }

bool HttpClient::Send(std::string_view path, const void* body, std::size_t length) {
  return m_session->SendRequest(path, body, length);
}

bool HttpClient::ReadSome(void* buffer, std::size_t length, std::size_t* received) {
  if (received) *received = 0;
  if (!m_session->socket.IsOpen()) return false;
  return m_session->socket->ReceiveFill(buffer, length, received, &m_session->deadline);
}

bool HttpClient::ReadAll(std::string& out) {
  if (!m_session->socket.IsOpen()) return false;
  char chunk[4096];
  for (;;) {
    std::size_t got = 0;
    bool ok = ReadSome(chunk, sizeof chunk - 1, &got);
    // A NUL in the body is kept: the text is a byte string.
    out.append(chunk, got);
    if (!ok) return false;
    // A read that fills the chunk is followed by another; only a zero-byte read, the server's
    // close, ends with success.
    if (got == 0) return true;
  }
}

int HttpClient::StatusCode() const { return m_session->statusCode; }

std::string HttpClient::StatusText() const { return m_session->statusText; }

bool HttpClient::GetAndReadAll(std::string_view path, std::string& out) { return Get(path) && ReadAll(out); }

}  // namespace corvada
