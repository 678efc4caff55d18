// The progress display of a print run on the GUI thread: the GUI library's
// progress dialog with a cancel button, driven by the job sender.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "engine/job_sender.h"

class wxProgressDialog;

class PrintProgressDialog : public SendProgress {
 public:
  // Shows the dialog ("Printing", no parent, application-modal).
  PrintProgressDialog();
  ~PrintProgressDialog() override;
  PrintProgressDialog(const PrintProgressDialog&) = delete;
  PrintProgressDialog& operator=(const PrintProgressDialog&) = delete;

  // value 0..10000 moves the bar; -1 (a printer waking up) pulses it. Lets the
  // GUI handle its events; true once the user pressed Cancel.
  bool Update(int value, const std::u16string& text) override;

 private:
  std::unique_ptr<wxProgressDialog> m_dialog;
  bool m_cancelled = false;
};

class wxWindow;

// Sends items to printer in mode with the progress dialog, on the GUI thread
// (with an event loop of its own before the main loop runs), saving copies as
// the general settings say. What was not sent stays in items.
SendFilesResult SendFilesWithProgress(const PrinterEntry& printer, std::deque<SendFileItem>& items,
                                      SendMode mode, const SendTimings& timings = {});

// Shows the sender's message for the user, when it has one.
void ShowSendError(wxWindow* parent, const std::u16string& text);
