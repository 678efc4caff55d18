/*
 * Passes each distinct notice text on once per run to the installed handler, or to stderr without
 * one. All state lives in one NoticeState, guarded by g_noticeLock. While any HeldNotices lives,
 * notices given by row are queued. The last one to end swaps the queue out under the lock and
 * words each notice in the current language.
 */
#include "common/notices.h"

#include <cstdio>
#include <set>
#include <utility>

#include "common/locks.h"
#include "common/text.h"

namespace corvada {

namespace {

OnceLock g_noticeLock;

struct HeldNotice {
  NoticeKind kind;
  TextId id;
  std::vector<std::string> arguments;
};

struct NoticeState {
  NoticeHandler handler;
  std::set<std::string> reported;
  // Count of live HeldNotices; the queue is flushed only when it drops back to zero, so nested
  // holds wait for the outermost.
  int holds = 0;
  std::vector<HeldNotice> held;
};

// Never destroyed: a worker may report during static destruction.
NoticeState& State() {
  static auto* state = new NoticeState;
  return *state;
}

}  // namespace

NoticeHandler SetNoticeHandler(NoticeHandler handler) {
  ScopedLock guard(g_noticeLock);
  return std::exchange(State().handler, std::move(handler));
}

void ReportNotice(NoticeKind kind, const std::string& text) {
  NoticeHandler handler;
  {
    ScopedLock guard(g_noticeLock);
    // The text is marked before the handler is read, so a text first sent to stderr is not
    // repeated once a handler is installed.
    if (!State().reported.insert(text).second) return;
    handler = State().handler;
  }
  // Outside the lock: a handler may take locks of its own.
  if (handler) {
    handler(kind, text);
  } else {
    std::fprintf(stderr, "Corvada Hot Folder: %s\n", text.c_str());
  }
}

void ReportNotice(NoticeKind kind, TextId id, const std::vector<std::string>& arguments) {
  {
    ScopedLock guard(g_noticeLock);
    if (State().holds > 0) {
      State().held.push_back({kind, id, arguments});
      return;
    }
  }
  std::vector<std::u16string> wide;
  wide.reserve(arguments.size());
  for (const std::string& argument : arguments) wide.push_back(Utf8ToWide(argument));
  ReportNotice(kind, WideToUtf8(FormatText(id, wide)));
}

HeldNotices::HeldNotices() {
  ScopedLock guard(g_noticeLock);
  ++State().holds;
}

HeldNotices::~HeldNotices() {
  std::vector<HeldNotice> held;
  {
    ScopedLock guard(g_noticeLock);
    if (--State().holds > 0) return;
    held.swap(State().held);
  }
  // Replayed through the row overload, so each text is still checked against the texts already
  // reported.
  for (const HeldNotice& notice : held) ReportNotice(notice.kind, notice.id, notice.arguments);
}

void ForgetReportedNotices() {
  ScopedLock guard(g_noticeLock);
  State().reported.clear();
}

}  // namespace corvada
