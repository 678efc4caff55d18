// The job sender: sends files to one printer, each as a job of its own, with
// the job data of the printer model's plug-in in front of the file's bytes.
//
// A file goes to a local printer as a raw spooler job (followed by the spooler
// job monitor, which records its outcome) or to a network printer over a raw
// TCP connection (recorded here). Data moves in pieces of at most 1 MiB; a
// copy of everything sent can be kept in the saved-copy folder.
//
// Nothing here touches the GUI: progress goes through SendProgress, and a
// message the user must see comes back in the result for the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "common/buffers.h"
#include "engine/print_device.h"
#include "engine/printer_model.h"
#include "engine/saved_copies.h"
#include "platform/session_inhibitor.h"

namespace corvada {

// The largest piece of data written at once.
inline constexpr std::size_t kSendPieceSize = 1'048'576;

// The range the sender hands the plug-in at the start of each round. The
// range is inclusive (first..last), so first > last stands for "no bytes of
// the file this round"; a plug-in that sets first == last sends one byte.
inline constexpr PluginPrintRange kNoPrintRange{1, 0};

// One file to print and the driver data of its named setting.
struct SendFileItem {
  std::string path;
  ByteBuffer driverData;
  // A descriptor the caller holds on the file (a worker's claim): what is
  // sent, whatever path names by then. -1: the file is opened by path.
  int fd = -1;
  // The length of the file behind fd as the caller opened it, when it
  // looked; -1 has it looked up.
  std::int64_t size = -1;
};

// Who calls: the main window's print command, a hot-folder worker, or
// command-line printing. Only the main window gets messages about a printer
// that cannot be reached.
enum class SendMode : int { MainWindow = 0, Worker = 1, CommandLine = 2 };

// The progress display of a run (the GUI's progress dialog in the main window
// and command-line modes). Called on the thread that runs SendFiles.
class SendProgress {
 public:
  virtual ~SendProgress() = default;
  // value: 0 to 10000, or -1 while a printer is being woken up (text empty).
  // Returns true when the user asked to cancel.
  [[nodiscard]] virtual bool Update(int value, const std::u16string& text) = 0;
  // Asked before each file after the first; false ends the run there (the
  // rest stays unsent, nothing is cancelled).
  [[nodiscard]] virtual bool StartNextFile() { return true; }
};

struct SendFilesRequest {
  PrinterIdentity printer;
  PluginHandlePtr plugin;
  // The job's own copy of the printer's configured entry (ClonePrinterEntry),
  // taken on the thread that owns the printer list; null when the printer is
  // not configured (nothing can then be sent).
  PrinterEntryPtr entry;
  std::string hotFolderPath;  // empty when not from a hot folder
  SendMode mode = SendMode::Worker;
  // Set by another thread to stop the run (a worker's cancel); may be null.
  const std::atomic<bool>* externalCancel = nullptr;
  SendProgress* progress = nullptr;  // null: no progress display
  SavedCopySettings savedCopies;
  // The wake-up identification of network printers; empty: not identified.
  RawPortProbe probe;
  // Where the probe's answers are kept between jobs; none: asked every time.
  KeptRawPortAnswers keptRawPorts;
  SendTimings timings;
  // The caller writes the history record of a printed file itself (a worker
  // does, once it moved the file away): SendFilesResult::printedToRecord. The
  // other outcomes, and files the spooler follows, are recorded as always.
  bool callerRecordsPrinted = false;
  // Called with the printer connected, before a file's first byte goes to
  // it: a worker waits there until the file it sent before has been moved.
  std::function<void()> beforeFirstByte;
  // The caller sends a file again later when its failure was not the
  // printer's (a worker): such a file gets no history record
  // (SendFileFailure::retryLater).
  bool retriesLater = false;
};

// Why an accepted file was not sent.
enum class SendFailure {
  Unreadable,    // could not be opened for reading (gone meanwhile), or a read failed while sending
  CutShort,      // it became shorter while it was sent
  Refused,       // the printer could not be reached, or refused or broke off the job
  TimedOut,      // the printer did not answer, or took nothing, within its time
  PluginFailed,  // the plug-in failed to make the job's data
  Cancelled,     // the run was cancelled while it was being sent
  NotTried,      // the run ended before its turn (an earlier file failed, or a cancel)
};

struct SendFileFailure {
  std::string path;
  SendFailure failure;
  // No job was made of the file, and not because the printer refused it:
  // its print server could not be reached, or the process had no
  // descriptor left to connect. It may be sent later.
  bool retryLater = false;
};

struct SendFilesResult {
  // Every accepted file was sent and nothing was cancelled.
  bool ok = false;
  bool cancelled = false;
  // A message for the user (shown by the caller on the GUI thread); empty
  // when there is none.
  std::u16string errorText;
  // The accepted files that were not sent, in queue order, each with why.
  std::vector<SendFileFailure> failures;
  // With callerRecordsPrinted: the printed files whose history record is the
  // caller's to write.
  std::vector<std::string> printedToRecord;
};

// Sends the files that exist and that the plug-in supports, in queue order.
// Each file sent is removed from files (the first item with an equal path);
// what was not sent stays. A file that cannot be read is skipped and stays; a
// file that fails, or a cancel, ends the run. Every file that did not reach a
// spooler job gets a history record here (except where the main window is
// told that the printer cannot be reached). No accepted file: ok false, no
// connection and no message. A print run (every mode but Worker) holds the
// end of the session off while it sends.
[[nodiscard]] SendFilesResult SendFiles(const SendFilesRequest& request, std::deque<SendFileItem>& files);

// The file name with its extension, or the whole path when either is empty.
[[nodiscard]] std::string GetFileNameWithExt(const std::string& path);

// Holds the end of the session off while files are sent, with the reason the
// user is shown (text 172): print runs while SendFiles sends, printer workers
// for as long as any runs. One lock for the whole process.
class SendingSessionHold {
 public:
  SendingSessionHold();

 private:
  SessionEndHold m_hold;
};

}  // namespace corvada
