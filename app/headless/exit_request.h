// The end of the session asked for (a signal, from any thread) while files are
// being sent: the file being sent may finish within an allowance that starts
// with the request; after it the send is cut short, which ends the job so that
// the printer discards it (a reset), and it is recorded not printed.
#pragma once

#include <atomic>
#include <chrono>

namespace corvada {

class ExitRequest {
 public:
  using Clock = std::chrono::steady_clock;
  // Any thread; the first call starts the allowance.
  void Request();
  bool Requested() const { return m_at.load() != 0; }
  // What is left of allowance: all of it before a request, none once it ran out.
  std::chrono::milliseconds Left(std::chrono::milliseconds allowance) const;
  // Whether a request came and allowance has run out since.
  bool AllowanceOver(std::chrono::milliseconds allowance) const {
    return Requested() && Left(allowance).count() == 0;
  }

 private:
  std::atomic<Clock::rep> m_at{0};
};

// A request with its allowance fixed: a print run of the main window starts
// no further file once it is asked for.
class ExitAllowance {
 public:
  explicit ExitAllowance(std::chrono::milliseconds limit) : m_limit(limit) {}
  void Request() { m_request.Request(); }
  bool Requested() const { return m_request.Requested(); }
  bool Expired() const { return m_request.AllowanceOver(m_limit); }
  std::chrono::milliseconds Left() const { return m_request.Left(m_limit); }

 private:
  ExitRequest m_request;
  const std::chrono::milliseconds m_limit;
};

}  // namespace corvada
