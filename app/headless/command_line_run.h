// What command-line printing decides and sends away from the GUI thread: the
// printers, the files, the target the options name and, once nothing is left
// to ask the user, the send itself. A run starts while the GUI toolkit is
// still starting, so the first bytes need not wait for it; the GUI thread
// only shows the run's progress and passes Cancel on.
//
// A raw-TCP print that names its printer never asks the print server: the
// printers it needs are stored ones.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/headless/exit_request.h"
#include "app/headless/file_lists.h"
#include "engine/job_sender.h"
#include "engine/printer_model.h"

namespace corvada {

// One print request built from "/P:", "/S:" and "/U:".
struct PrintTarget {
  int editFlag = 0;       // 1: open the plug-in's settings dialog first
  std::string printerId;  // the printer's identifier text
  std::string settingId;  // may be empty
  friend bool operator==(const PrintTarget&, const PrintTarget&) = default;
};

// Sorts the options into targets: "/P:" starts a target, "/S:" names its
// setting, exactly "/U:" asks for the settings dialog. A target is only taken
// once it names a printer. Nothing at all when printers is empty.
void ParseCommandLineTargets(const std::vector<std::string>& options, const PrinterEntryList& printers,
                             std::vector<PrintTarget>& targets);

// What a run found and decided, in the order command-line printing takes it.
struct CommandLinePlan {
  PrinterEntryList printers;
  // Why the print server could not be asked for its printers; empty when it
  // answered or was not asked.
  std::string serverProblem;
  std::vector<std::string> printable;  // the files some printer prints
  PathList rejected;                   // the others, folders included
  std::vector<PrintTarget> targets;    // what the options name
  // Once one target is known: its printer (null when none with a plug-in),
  // whether it has the setting named, and the files split for it.
  std::optional<PrintTarget> target;
  PrinterEntryPtr printer;
  bool settingKnown = true;
  PathList accepted;
  PathList unsupported;
  bool beep = false;  // some file was not for this printer
  // The named setting's data and name, when one is named or asked for.
  ByteBuffer driverData;
  std::u16string settingName;
};

// Fills in what follows from target: the printer and the files for it.
void PlanTarget(CommandLinePlan& plan, const PrintTarget& target);

class CommandLineRun : public SendProgress {
 public:
  struct Settings {
    SendTimings timings;
    // How long a file being sent may take once the exit was asked for.
    std::chrono::milliseconds exitAllowance{10000};
    std::shared_ptr<const ExitRequest> exit;
    // Called on the sending thread when a send ends; allRecorded: every file
    // given went whole to a network printer and is recorded, so nothing is
    // left to show, ask or wait for.
    std::function<void(bool allRecorded)> onSendEnded;
  };
  // Finds the printers on a thread (the stored network printers alone when
  // the options name one network printer, otherwise the printers found now),
  // plans the print and, when the options leave nothing to ask, starts
  // sending at once.
  CommandLineRun(std::vector<std::string> files, std::vector<std::string> options, Settings settings);
  // The same with the printers given (nothing is fetched).
  CommandLineRun(PrinterEntryList printers, std::vector<std::string> files, std::vector<std::string> options,
                 Settings settings);
  // Cancels a send still going and waits for the thread.
  ~CommandLineRun() override;
  CommandLineRun(const CommandLineRun&) = delete;
  CommandLineRun& operator=(const CommandLineRun&) = delete;

  const std::vector<std::string>& Options() const { return m_options; }
  const Settings& GetSettings() const { return m_settings; }

  // Waits up to limit for the plan; true once it is there.
  bool WaitForPlan(std::chrono::milliseconds limit);
  // Waits up to limit until the run is under way: planned, and its send (if
  // it started one) connected and writing, or over.
  void WaitUntilUnderWay(std::chrono::milliseconds limit);
  // The plan, for the GUI thread once WaitForPlan said so.
  CommandLinePlan& Plan() { return m_plan; }

  // Sends the plan's accepted files with its driver data, unless the run did
  // so already.
  void Send();
  bool IsSending() const;
  // Waits up to limit for the send to end; true once it has (or none runs).
  bool WaitForSend(std::chrono::milliseconds limit);
  // What the send last reported: the bar's position (0 to 10000, or -1
  // while the printer is being reached) and the sender's words beside it.
  struct Progress {
    int position = 0;
    std::u16string text;
  };
  Progress LastProgress() const;
  void Cancel() { m_cancel = true; }
  // Cancels for the end of the session, which the run then gives as the reason.
  void CancelForExit() {
    m_cutByExit = true;
    m_cancel = true;
  }
  bool CutByExit() const { return m_cutByExit.load(); }
  // Waits for the send's end: its result and the items not sent.
  SendFilesResult TakeSendResult(std::deque<SendFileItem>& left);

  // SendProgress, on the sending thread.
  bool Update(int value, const std::u16string& text) override;

 private:
  void Start(std::function<void()> work);
  void PlanAndMaybeSend(bool fetchPrinters);
  void SendNow();  // on the run's thread

  std::vector<std::string> m_files;
  std::vector<std::string> m_options;
  Settings m_settings;
  CommandLinePlan m_plan;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_planned = false;            // guarded by m_mutex
  bool m_sendStarted = false;        // guarded by m_mutex
  bool m_sendDone = false;           // guarded by m_mutex
  bool m_underWay = false;           // guarded by m_mutex: the send reported progress
  std::deque<SendFileItem> m_items;  // the sending thread's until m_sendDone
  SendFilesResult m_result;          // likewise
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_cutByExit{false};
  Progress m_progress;              // guarded by m_mutex
  bool m_reportedUnderWay = false;  // the sending thread's own
};

}  // namespace corvada
