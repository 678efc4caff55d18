// The process-wide job queue and its printer workers.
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
// empty.
#pragma once

#include <sys/stat.h>
#include <wx/event.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_descriptor.h"
#include "common/locks.h"
#include "engine/config_persistence.h"
#include "engine/print_device.h"
#include "engine/printer_model.h"
#include "platform/file_ready.h"

// Queued to the application when a worker starts its first job and when it
// ends. It carries no data: the handler recomputes its state from
// AreJobsActive.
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

struct ReadyFile;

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

// Holds the job-queue lock while a copy of the result lives.
[[nodiscard]] LockRef LockJobQueue();

// Appends the job to its printer's worker, creating and starting a worker when
// none exists. False for a job without a printer and when no thread could be
// started (the job is then not processed).
[[nodiscard]] bool QueuePrintJob(const PrintJobPtr& job, const PrintWorkerHostPtr& host);
// The same for many jobs under one hold of the queue, so a drop's jobs do not
// take turns with the workers for it. False when any was not queued; those
// jobs go into notQueued, when given, for the caller to queue again later.
[[nodiscard]] bool QueuePrintJobs(const std::vector<PrintJobPtr>& jobs, const PrintWorkerHostPtr& host,
                                  std::vector<PrintJobPtr>* notQueued = nullptr);

// What stopping a hot folder does to its printer's worker.
enum class WorkerStopMode : int {
  CancelWorker = 0,    // the current send stops and every queued job of the printer is dropped
  DropFolderJobs = 1,  // the folder's queued jobs are dropped; the current file finishes
  KeepJobs = 2,        // workers are not touched
};

// Applies mode to the worker of printerKey (an identifier text, compared
// byte for byte); folderPath names the folder whose jobs DropFolderJobs drops.
void ApplyToPrinterWorkers(WorkerStopMode mode, std::string_view printerKey, std::string_view folderPath);

// Asks every worker to stop; each drops its queued jobs.
void CancelAllPrinterWorkers();

// Whose cancel it is. A job the user cancelled or dropped (a cancel, a hot
// folder stopped without keeping its jobs) ends: its files stay in the
// folder, unprinted, recorded so, and leave the journal of accepted files.
// While the exit is in progress, cancels and drops only cut jobs short: their
// files stay in the journal and the next start prints them.
void SetExitInProgress(bool exiting);

// True while any worker exists.
[[nodiscard]] bool AreJobsActive();

// Waits until every worker thread has returned (after AreJobsActive turned
// false a worker still posts its last state). False when timeout passed first.
[[nodiscard]] bool WaitForPrintWorkersToEnd(std::chrono::milliseconds timeout);

// ---- Files after sending ----

// A file found free to send, still open.
struct ReadyFile {
  FileDescriptor fd;
  struct stat state {};
};

// Whether the file can be sent now: a regular file (not a link) that can be
// opened and that no process has open for writing. ready, when given and the
// file is free, keeps it open.
[[nodiscard]] bool TryOpenExclusive(const std::string& path, ReadyFile* ready = nullptr);

// The first free name for the file in folder: name + extension, then
// name - <copyWord> + extension, then name - <copyWord> (2) + extension and so
// on. The extension begins at the last dot of the file name. Only existing
// files count as taken.
[[nodiscard]] std::string MakeUniqueTargetName(std::string_view filePath, std::string_view folder,
                                               std::string_view copyWord);

enum class PostProcessResult {
  Recycled,        // in the trash
  Moved,           // in the target folder
  RenamedInPlace,  // the move failed; "~" was appended to its name in its folder
  TargetRefused,   // the target is a watched folder; "~" was appended in place
  Failed,          // it stays as it was
};

// The folders hot folders watch now (normalised), counted: a file moved into
// one of them would be handed over and printed again.
void RegisterWatchedFolder(std::string_view folder);
void UnregisterWatchedFolder(std::string_view folder);
[[nodiscard]] bool IsWatchedFolder(std::string_view folder);

// A file the worker owns while it sends and post-processes it: the file
// opened and locked exclusively (flock, which every instance of the program
// takes the same way), still the one its path names when it was locked.
class FileClaim {
 public:
  enum class Result {
    Claimed,
    Gone,
    ClaimedElsewhere,
    NoDescriptor,  // the process had no descriptor left to open it: try again later
  };
  // Claims the regular file at path (links are not followed); ready, when
  // valid, is that file opened already.
  [[nodiscard]] static Result Take(const std::string& path, FileClaim& claim, ReadyFile ready = {});

  [[nodiscard]] int fd() const { return m_file.get(); }
  // Its length when it was opened.
  [[nodiscard]] std::int64_t size() const { return m_size; }
  // The claimed file's current path: where a rename during the send took it
  // when that is still in its folder, else the path it was claimed under.
  [[nodiscard]] std::string CurrentPath() const;

 private:
  std::string m_path;
  FileDescriptor m_file;  // closing it releases the lock
  dev_t m_device = 0;
  ino_t m_inode = 0;
  std::int64_t m_size = 0;
};

// Moves a sent file out of its hot folder: to the trash when deleteProcessed,
// else into moveTarget (relative to the hot folder unless absolute; an empty
// target stands for the default sub-folder), which is created when missing.
// When that fails, or the target is the hot folder or another watched folder,
// the file gets "~" appended in place so it is not taken again. A file is
// never deleted and never replaces another. madeTarget, when given, is the
// target folder made by an earlier call, kept by the caller so a batch of
// files makes it once.
[[nodiscard]] PostProcessResult PostProcessFile(bool deleteProcessed, std::string_view moveTarget,
                                                std::string_view copyWord, const std::string& filePath,
                                                std::string_view hotFolderPath,
                                                std::string* madeTarget = nullptr);
