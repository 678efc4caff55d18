// The job queue and its printer workers.
//
// Hot folders hand over files as print jobs. Each printer with queued jobs has
// one detached worker thread that takes its jobs in order, waits until each
// file is complete and no longer written, sends it and then moves it out of
// the hot folder (to the trash or a sub-folder). A worker ends as soon as its
// queue is empty, so one printer prints one file at a time while different
// printers print in parallel.
//
// One re-entrant lock guards the map from printer identifier to worker and
// every worker's job list; jobs count as active exactly while the map is not
// empty. The application owns the queue (PrintQueue) and joins its workers at
// exit.
#pragma once

#include <wx/event.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config_persistence.h"
#include "engine/open_probe.h"
#include "engine/print_device.h"
#include "engine/printer_model.h"
#include "platform/file_ready.h"

namespace corvada {

// Queued to the application when a worker starts its first job and when it
// ends. It carries no data: the handler recomputes its state from
// PrintQueue::AreJobsActive.
wxDECLARE_EVENT(EVT_WORKER_STATE, wxThreadEvent);

// Every wait of a worker, so tests can shorten them.
struct WorkerTimings {
  // One wait for a file that is still being written or is in use.
  FileReadyTimings ready;
  // Waits per file of a job before the job gives up its remaining files.
  int attemptsPerFile = 50;
  // How often a file another process has claimed is tried again: once that
  // process has gone, the file is printed here within about this time.
  std::chrono::milliseconds claimRetry{1000};
  // Pauses before a file whose print server could not be reached is tried
  // again: the first, doubled after each attempt up to the largest.
  std::chrono::milliseconds serverRetryFirst{250};
  std::chrono::milliseconds serverRetryMax{4000};
  SendTimings send;
};

// What workers need of the application. Called on worker threads.
class PrintWorkerHost {
 public:
  virtual ~PrintWorkerHost() = default;
  // A worker started its first job or ended.
  virtual void PostWorkerState() = 0;
  // The General options as they are now; the default reads the store.
  [[nodiscard]] virtual GeneralSettings GetGeneralSettings() { return LoadGeneralSettings(); }
  // How network printers are identified while they wake up; none by default.
  [[nodiscard]] virtual RawPortProbe GetRawPortProbe() { return {}; }
  [[nodiscard]] virtual WorkerTimings GetTimings() { return {}; }
  // Printed files were not moved into target, a watched folder (they would be
  // printed again), but renamed in place. Called for every such file; the
  // default tells the log once per target and run.
  virtual void ReportRefusedMoveTarget(const std::string& target);
  // The probe's answers, kept for every worker of this host.
  [[nodiscard]] RawPortAnswers& GetRawPortAnswers() { return m_rawPortAnswers; }

 private:
  RawPortAnswers m_rawPortAnswers;
};
using PrintWorkerHostPtr = std::shared_ptr<PrintWorkerHost>;

// The application's host: queues EVT_WORKER_STATE (id 0) to an event handler.
class EventPrintWorkerHost : public PrintWorkerHost {
 public:
  explicit EventPrintWorkerHost(wxEvtHandler* target) : m_target(target) {}
  // No event reaches the handler afterwards; call it before the handler is
  // destroyed, since workers may outlive it.
  void Detach();
  void PostWorkerState() override;
  // Network printers are identified over SNMP while they wake up.
  [[nodiscard]] RawPortProbe GetRawPortProbe() override;

 private:
  std::mutex m_mutex;
  wxEvtHandler* m_target;
};

// One queued job. Jobs made by the hot-folder watcher hold exactly one file.
struct PrintJob {
  std::string hotFolderPath;  // normalised
  // The job's own deep copy of the printer, so later edits of the printer
  // list do not reach queued jobs.
  PrinterEntryPtr printer;
  // The hot folder's setting inside that copy; null when the copy has none.
  NamedSettingPtr setting;
  std::vector<std::string> files;

  // The next file that can be sent: the first one that nobody writes any
  // more, trying the files in rotation with a wait for each. A file that has
  // vanished is returned as it is (sending it then fails quietly). When no
  // file became ready within timings.attemptsPerFile waits per file, the
  // remaining files are dropped, each with a "not printed" history record,
  // and false is returned. When cancel was set, false is returned and the
  // files stay for the caller. ready, when given, receives the file as it was
  // found free (invalid for a vanished one), to be claimed without opening it
  // again.
  [[nodiscard]] bool NextReadyFile(std::string& path, const WorkerTimings& timings,
                                   const std::atomic<bool>* cancel = nullptr, ReadyFile* ready = nullptr);
  // Removes every entry equal to path; true when one was removed.
  bool RemoveFile(std::string_view path);
};
using PrintJobPtr = std::shared_ptr<PrintJob>;

// A job for files of a hot folder: a copy of printer and its setting settingsId.
[[nodiscard]] PrintJobPtr MakePrintJob(std::string_view hotFolderPath, const PrinterEntry& printer,
                                       std::string_view settingsId, std::vector<std::string> files);
// A job for one file of a hot folder that shares the hot folder's own copy of
// the printer (which nobody changes) and the setting in it, so a waiting file
// costs no copy of its own.
[[nodiscard]] PrintJobPtr MakeSharedPrintJob(std::string_view hotFolderPath, PrinterEntryPtr printer,
                                             NamedSettingPtr setting, std::string file);

// What stopping a hot folder does to its printer's worker.
enum class WorkerStopMode : int {
  CancelWorker = 0,    // the current send stops and every queued job of the printer is dropped
  DropFolderJobs = 1,  // the folder's queued jobs are dropped; the current file finishes
  KeepJobs = 2,        // workers are not touched
};

struct PrintQueueState;
class WatchedFolders;

// The queued jobs, the printers' workers that send them and the folders the
// hot folders watch. The application owns one; its hot folders queue to it.
class PrintQueue {
 public:
  // joinLimit: how long the destructor waits for the workers' threads.
  explicit PrintQueue(std::chrono::milliseconds joinLimit = std::chrono::seconds(10));
  // Cuts the jobs still running short as the exit does (their files stay in
  // the journal for the next start) and waits for the workers' threads to
  // return, at most joinLimit. A worker still running then ends by itself.
  ~PrintQueue();
  PrintQueue(const PrintQueue&) = delete;
  PrintQueue& operator=(const PrintQueue&) = delete;

  // Holds the queue's lock while the result lives.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock();

  // Appends the job to its printer's worker, creating and starting a worker
  // when none exists. False for a job without a printer and when no thread
  // could be started (the job is then not processed).
  [[nodiscard]] bool QueuePrintJob(const PrintJobPtr& job, const PrintWorkerHostPtr& host);
  // The same for many jobs under one hold of the queue, so a drop's jobs do
  // not take turns with the workers for it. False when any was not queued;
  // those jobs go into notQueued, when given, for the caller to queue again
  // later.
  [[nodiscard]] bool QueuePrintJobs(const std::vector<PrintJobPtr>& jobs, const PrintWorkerHostPtr& host,
                                    std::vector<PrintJobPtr>* notQueued = nullptr);

  // Applies mode to the worker of printerKey (an identifier text, compared
  // byte for byte); folderPath names the folder whose jobs DropFolderJobs
  // drops.
  void ApplyToPrinterWorkers(WorkerStopMode mode, std::string_view printerKey, std::string_view folderPath);
  // Asks every worker to stop; each drops its queued jobs.
  void CancelAllPrinterWorkers();

  // Whose cancel it is. A job the user cancelled or dropped (a cancel, a hot
  // folder stopped without keeping its jobs) ends: its files stay in the
  // folder, unprinted, recorded so, and leave the journal of accepted files.
  // While the exit is in progress, cancels and drops only cut jobs short:
  // their files stay in the journal and the next start prints them.
  void SetExitInProgress(bool exiting);

  // True while any worker exists.
  [[nodiscard]] bool AreJobsActive() const;
  // Waits until every worker thread has returned (after AreJobsActive turned
  // false a worker still posts its last state). False when timeout passed
  // first.
  [[nodiscard]] bool WaitForPrintWorkersToEnd(std::chrono::milliseconds timeout) const;

  // The folders the hot folders of this queue watch: the workers never move
  // a printed file into one.
  [[nodiscard]] WatchedFolders& GetWatchedFolders();

 private:
  // Shared with the worker threads.
  std::shared_ptr<PrintQueueState> m_state;
  std::chrono::milliseconds m_joinLimit;
};

}  // namespace corvada
