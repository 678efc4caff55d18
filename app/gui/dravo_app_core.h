// What the application object owns and decides, apart from the GUI library's
// application class: the printer list, the running hot folders, the list
// operations the windows call, the tray state and the exit sequence.
//
// Everything here runs on the GUI thread. Printer workers reach the
// application only through the worker host given at construction.
#pragma once

#include <wx/window.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/buffers.h"
#include "common/mac_address.h"
#include "engine/config_persistence.h"
#include "engine/hot_folder.h"
#include "engine/print_queue.h"
#include "engine/printer_model.h"

namespace corvada {

// How hot folders are stopped; also the answer of the active-jobs question.
enum class StopMode : int {
  CancelJobs = 0,  // stop all hot folders, cancel the jobs in progress
  FinishJobs = 1,  // stop all hot folders; each drops its queued jobs, the job being printed finishes
  AskToStop = 2,   // if jobs are active, ask the stop question first
  AskToExit = 3,   // if jobs are active, ask the exit question first
  Keep = 4,        // keep monitoring; for ApplyHotFolders: save without stopping or restarting
};

enum class ActiveJobsQuestion : int { Stop = 0, LogOff = 1, Exit = 2 };

enum class TrayState : int { Idle = 0, Busy = 1, Off = 2 };

enum class TrayCommand : int { Start = 0, Stop = 1, StopAndExit = 2 };

// A stored hot-folder entry found by FindHotFoldersUsing.
struct HotFolderUse {
  std::size_t position = 0;
  bool enabled = false;
};

// The waits of the exit sequence, so tests can shorten them.
struct ExitTimings {
  std::chrono::milliseconds jobPoll{1000};
  // How long the exit waits for active jobs before it cancels them.
  std::chrono::milliseconds jobLimit{10000};
  // How long it then waits for the cancelled workers to return.
  std::chrono::milliseconds workerLimit{5000};
};

// Whether two hot-folder entries are the same: folder (as paths), printer,
// setting, owner and whether enabled.
bool HotFolderEqual(const HotFolderEntry& a, const HotFolderEntry& b);

class DravoAppCore {
 public:
  // Workers report to host; a null host starts hot folders that watch nothing.
  explicit DravoAppCore(PrintWorkerHostPtr host);
  // Stops every running hot folder; the workers still running are cut short
  // as at the exit (RunExitSequence waits for them), and not waited for.
  virtual ~DravoAppCore();
  DravoAppCore(const DravoAppCore&) = delete;
  DravoAppCore& operator=(const DravoAppCore&) = delete;

  // ---- Printers ----

  // Brings the printer list in line with the printers found now; true when
  // anything changed.
  bool ReconcilePrinters();
  // The same with the printers found given.
  bool ReconcilePrinters(const PrinterEntryList& snapshot);
  PrinterEntryList& GetPrinters() { return m_printers; }
  const PrinterEntryList& GetPrinters() const { return m_printers; }

  // Adds or updates a named setting, restarts the hot folders that use it
  // when its data changed, saves the printers. False when no printer has the
  // id or a save failed; otherwise whether the setting changed.
  bool SaveNamedSetting(std::string_view printerId, std::string_view settingId, std::u16string_view name,
                        std::u16string_view owner, const ByteBuffer& driverData, SettingKind kind);
  // Deletes a network printer after asking. Enabled hot folders that use it
  // are moved, disabled, to the first other printer with a plug-in, or removed
  // when there is none. False for a local printer, when the user declines,
  // and when a save failed: the printer stays when its hot folders could not
  // be saved; a failed save of the printers keeps it deleted in this run.
  bool DeletePrinter(const PrinterEntryPtr& printer);
  // False for an incomplete or known identity, and when the printers could
  // not be saved (the printer is added to this run all the same).
  bool AddNetworkPrinter(const PrinterIdentity& identity, PluginHandlePtr plugin, std::uint32_t rawPort,
                         std::uint32_t wakeTimeoutSeconds, const MacAddress& mac, std::u16string modelName);

  // ---- Hot folders ----

  // Starts every stored hot folder that is enabled, has its printer, setting
  // and folder, and is not running already.
  void StartMonitoring();
  // 0 when the hot folders were stopped, 1 when the user chose to keep them
  // or the mode is Keep.
  int StopMonitoring(StopMode mode);
  // CancelJobs, FinishJobs or Keep; Keep without a main window.
  StopMode AskCancelActiveJobs(ActiveJobsQuestion question);
  // Saves list as the stored hot folders and restarts monitoring when the
  // enabled entries or the data of a setting in use changed. Hot folders that
  // stay keep their queued jobs across the restart. False when the save
  // failed; the running hot folders are then left as they are.
  bool ApplyHotFolders(const HotFolderList& list, StopMode mode);
  // Changes one stored entry (the fields given), then ApplyHotFolders. A
  // position outside the list changes nothing and gives false, as does a
  // failed save. driverData is not used.
  bool UpdateHotFolderEntry(std::size_t position, StopMode mode, std::optional<std::string> printerId,
                            std::optional<std::string> settingId, const ByteBuffer* driverData,
                            std::optional<bool> enabled);
  // False for a position outside the list and when the save failed.
  bool RemoveHotFolder(std::size_t position);
  // Appends the enabled stored entries of printer with settingId; false when
  // the printer has no such setting or none was found.
  bool FindHotFoldersUsing(const PrinterEntry& printer, std::string_view settingId,
                           std::vector<HotFolderUse>& out);
  const std::vector<std::shared_ptr<ActiveHotFolder>>& GetRunningHotFolders() const { return m_running; }
  // The queue the running hot folders hand their files to.
  PrintQueue& GetPrintQueue() { return m_queue; }
  const PrintQueue& GetPrintQueue() const { return m_queue; }

  // ---- Tray ----

  TrayState ComputeTrayState() const;
  // Recomputes the tray state and hands it to ApplyTrayState.
  void UpdateTrayState();
  // Start, stop, or stop and end the program (EndMainLoop, once monitoring
  // stopped). True when the program is to end.
  bool OnTrayCommand(TrayCommand command);

  // ---- Exit ----

  // Stops the hot folders and drops their queued jobs, lets the jobs being
  // printed finish within the exit window (then cancels them), stops the
  // spooler monitor and the job history, saves the printers, and unloads the
  // plug-ins once no worker uses them. Files not printed stay in the journal
  // of accepted files for the next start.
  // jobLimit, when given, replaces the exit window's length (what is left of
  // an allowance that began earlier).
  void RunExitSequence(std::optional<std::chrono::milliseconds> jobLimit = std::nullopt);

  // ---- Seams ----

  using SnapshotSource = std::function<PrinterEntryList()>;
  // Where ReconcilePrinters takes the printers found now; the default is the
  // printer snapshot.
  void SetSnapshotSource(SnapshotSource source);
  void SetHotFolderTimings(const HotFolderTimings& timings) { m_hotFolderTimings = timings; }
  void SetExitTimings(const ExitTimings& timings) { m_exitTimings = timings; }

 protected:
  const PrintWorkerHostPtr& GetWorkerHost() const { return m_host; }
  // The owner of questions; without one every question is answered Keep.
  virtual wxWindow* GetQuestionParent() const { return nullptr; }
  // Files the main window is printing now.
  virtual int GetPrintingCount() const { return 0; }
  virtual void ApplyTrayState(TrayState) {}
  // Ends the main loop, after which the exit sequence runs.
  virtual void EndMainLoop() {}

 private:
  // Stops every running hot folder with mode (CancelJobs or FinishJobs); the
  // folders that continue in list keep their jobs.
  void StopRunning(StopMode mode, const HotFolderList* continuing);

  PrintWorkerHostPtr m_host;
  // The exit sequence joins its workers; before m_running, which queues to it.
  PrintQueue m_queue{std::chrono::milliseconds(0)};
  PrinterEntryList m_printers;
  std::vector<std::shared_ptr<ActiveHotFolder>> m_running;
  SnapshotSource m_snapshotSource;
  HotFolderTimings m_hotFolderTimings;
  ExitTimings m_exitTimings;
};

}  // namespace corvada
