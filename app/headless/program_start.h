// What the program does in main(), before its user interface is loaded: the
// store's notices are held for the interface to show, plug-ins come only from
// paths discovery vouches for, the language is chosen, and a command-line
// print starts sending. Loading the interface (the GUI toolkit and its dozens
// of libraries) takes longer than most of a print's connection and first
// bytes, so the print does not wait for it. The application object takes
// over what was started here.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/headless/command_line.h"
#include "app/headless/command_line_run.h"
#include "common/notices.h"
#include "platform/exit_signals.h"

namespace corvada {

// Keeps the GUI toolkit from loading an OpenGL driver, which nothing the
// program draws needs and which would double its memory, unless the user set
// GDK_GL. Called before any thread runs.
void KeepToolkitGlOff();
// Whether KeepToolkitGlOff set GDK_GL: the programs the program starts get
// the environment without it.
bool ToolkitGlKeptOff();

class ProgramStart {
 public:
  // Runs the steps for the program's arguments (those after its name), byte
  // for byte as main() received them. One at a time in a process.
  explicit ProgramStart(std::vector<std::string> arguments);
  // Stops watching for the end of the session and ends a run not taken.
  ~ProgramStart();
  ProgramStart(const ProgramStart&) = delete;
  ProgramStart& operator=(const ProgramStart&) = delete;

  // The one alive, or null.
  static ProgramStart* Current();

  const std::vector<std::string>& Arguments() const { return m_arguments; }
  // The end of the session a command-line print met, asked for by a signal.
  const std::shared_ptr<ExitRequest>& GetExitRequest() const { return m_exitRequest; }
  // The command-line print started here, or null (not a print, or taken).
  std::unique_ptr<CommandLineRun> TakeCommandLineRun() { return std::move(m_run); }

  // Where the notices meant for the user go (from any thread), those held so
  // far first; an empty sink holds them again. Every notice is also logged.
  void SetNoticeSink(std::function<void(const std::string& text)> sink);
  // Called on the signal watcher's thread after an exit signal asked a
  // command-line print to end; empty: nothing more.
  void SetExitFollowUp(std::function<void()> followUp);

 private:
  void OnNotice(NoticeKind kind, const std::string& text);
  void OnExitSignal();
  void StartCommandLineRun(CommandLineScan scan);

  std::vector<std::string> m_arguments;
  std::shared_ptr<ExitRequest> m_exitRequest = std::make_shared<ExitRequest>();
  std::unique_ptr<CommandLineRun> m_run;
  std::mutex m_mutex;
  std::function<void(const std::string&)> m_noticeSink;  // guarded by m_mutex
  std::vector<std::string> m_heldNotices;                // guarded by m_mutex
  std::function<void()> m_exitFollowUp;                  // guarded by m_mutex
  // Last, so that it stops first: its thread calls into the members above.
  ExitSignalWatcher m_exitSignals;
};

}  // namespace corvada
