/*
 * Stores the first exit request as a nonzero steady-clock count, which later calls keep, and
 * measures from it what is left of an allowance.
 */
#include "app/headless/exit_request.h"

#include <algorithm>

namespace corvada {

void ExitRequest::Request() {
  Clock::rep expected = 0;
  // 0 means "not asked": a clock that reads 0 counts as 1.
  const Clock::rep now = std::max<Clock::rep>(Clock::now().time_since_epoch().count(), 1);
  m_at.compare_exchange_strong(expected, now);
}

std::chrono::milliseconds ExitRequest::Left(std::chrono::milliseconds allowance) const {
  const Clock::rep at = m_at.load();
  if (at == 0) return allowance;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::now() - Clock::time_point(Clock::duration(at)));
  // For a 10000 ms allowance, 2500 ms waited leaves 7500; 12000 ms waited leaves 0, never a
  // negative value.
  return waited >= allowance ? std::chrono::milliseconds(0) : allowance - waited;
}

}  // namespace corvada
