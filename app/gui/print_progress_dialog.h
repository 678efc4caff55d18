// The progress display of a print run on the GUI thread: the program's own
// progress dialog (the XRC dialog ID_PROGRESSDIALOG) with a cancel button,
// driven by the job sender.
#pragma once

#include <wx/evtloop.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/headless/exit_request.h"
#include "engine/job_sender.h"

class wxDialog;
class wxGauge;
class wxStaticText;
class wxWindow;
class wxWindowDisabler;
class wxCommandEvent;
class wxCloseEvent;

namespace corvada {

class FramedSize;
class TranslationRegistry;

class PrintProgressDialog : public SendProgress {
 public:
  // The range of the bar.
  static constexpr int kMaximum = 10000;
  // How often at most the bar moves and the dialog handles its events.
  static constexpr std::chrono::milliseconds kRefreshInterval{100};

  // Shows the dialog ("Printing", no parent, application-modal: every other
  // window is disabled while it is up). With translations its texts follow a
  // language switch like every window's. Without the dialog resources the run
  // goes on without a display.
  // With exit, an exit asked for during the run ends it as ExitAllowance says.
  explicit PrintProgressDialog(TranslationRegistry* translations = nullptr,
                               const ExitAllowance* exit = nullptr);
  ~PrintProgressDialog() override;
  PrintProgressDialog(const PrintProgressDialog&) = delete;
  PrintProgressDialog& operator=(const PrintProgressDialog&) = delete;

  // value 0..10000 moves the bar; -1 (a printer waking up) pulses it. Lets
  // the GUI handle its events; true once the user pressed Cancel, Escape or
  // the close box. The dialog stays, with Cancel, until the run is over: at
  // 100 % the printer may still be taking the last data.
  bool Update(int value, const std::u16string& text) override;
  bool StartNextFile() override;

 private:
  void OnCancel(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void Cancel();

  std::unique_ptr<wxDialog> m_dialog;
  // Keeps the dialog whole and centred once the window manager framed it;
  // goes before the dialog.
  std::unique_ptr<FramedSize> m_framed;
  wxGauge* m_gauge = nullptr;
  wxStaticText* m_message = nullptr;
  wxWindow* m_cancel = nullptr;
  std::unique_ptr<wxWindowDisabler> m_disabler;
  const ExitAllowance* m_exit;
  bool m_cancelled = false;
  // When the display last followed the run.
  std::optional<std::chrono::steady_clock::time_point> m_lastShown;
};

// Before the main loop runs, a dialog needs an active event loop to handle
// its events: one for the scope, unless a loop is active already.
class StartupEventLoop {
 public:
  StartupEventLoop();
  StartupEventLoop(const StartupEventLoop&) = delete;
  StartupEventLoop& operator=(const StartupEventLoop&) = delete;

 private:
  std::unique_ptr<wxGUIEventLoop> m_loop;
  std::optional<wxEventLoopActivator> m_activator;
};

// Sends items to printer in mode with the progress dialog, on the GUI thread
// (with an event loop of its own before the main loop runs), saving copies as
// the general settings say; with translations the dialog follows the
// language; with exit, an exit asked for ends the run as ExitAllowance says.
// What was not sent stays in items.
SendFilesResult SendFilesWithProgress(const PrinterEntry& printer, std::deque<SendFileItem>& items,
                                      SendMode mode, const SendTimings& timings = {},
                                      TranslationRegistry* translations = nullptr,
                                      const ExitAllowance* exit = nullptr);

// Shows the sender's message for the user, when it has one.
void ShowSendError(wxWindow* parent, const std::u16string& text);

}  // namespace corvada
