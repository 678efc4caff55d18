/*
 * Adapts the GUI library's progress dialog to the job sender's SendProgress interface.
 * SendFilesWithProgress builds a send request from the printer and the current general settings,
 * hands the dialog over as its progress sink, and lets SendFiles call Update as it works.
 * ShowSendError turns the sender's message into a warning box.
 */
#include "app/print_progress_dialog.h"

#include <wx/evtloop.h>
#include <wx/progdlg.h>

#include <algorithm>
#include <optional>

#include "common/text.h"
#include "common/text_table.h"
#include "controls/dialog_helpers.h"
#include "controls/message_box.h"
#include "engine/config_persistence.h"

namespace {

// The upper end of the 0..10000 range Update accepts; larger values are clamped to it.
constexpr int kProgressMaximum = 10000;

wxString ToWx(const std::u16string& text) { return wxString::FromUTF8(WideToUtf8(text)); }

}  // namespace

PrintProgressDialog::PrintProgressDialog()
    : m_dialog(std::make_unique<wxProgressDialog>(
          ToWx(GetText(TextId::PROGRESS_LBL_TITLE)), wxString(), kProgressMaximum, nullptr,
          wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH)) {
  if (wxWindow* cancel = FindCancelButton(m_dialog.get()))
    cancel->SetLabel(ToWx(GetText(TextId::PROGRESS_BTN_CANCEL)));
  m_dialog->Show();
}

PrintProgressDialog::~PrintProgressDialog() = default;

bool PrintProgressDialog::Update(int value, const std::u16string& text) {
  // Once cancelled, the dialog is no longer touched and every later call keeps reporting true.
  if (m_cancelled) return true;
  bool goOn = true;
  // A negative value pulses the bar instead of moving it.
  if (value < 0) {
    goOn = m_dialog->Pulse(ToWx(text));
  } else {
    goOn = m_dialog->Update(std::min(value, kProgressMaximum), ToWx(text));
  }
  if (!goOn) m_cancelled = true;
  return m_cancelled;
}

SendFilesResult SendFilesWithProgress(const PrinterEntry& printer, std::deque<SendFileItem>& items,
                                      SendMode mode, const SendTimings& timings) {
  // Before the main loop runs the dialog needs an active loop to handle events.
  std::unique_ptr<wxGUIEventLoop> loop;
  std::optional<wxEventLoopActivator> activator;
  // A temporary loop is made only when none is active. It is declared before the activator and
  // progress, so they are destroyed before it.
  if (!wxEventLoopBase::GetActive()) {
    loop = std::make_unique<wxGUIEventLoop>();
    activator.emplace(loop.get());
  }
  PrintProgressDialog progress;

  // The settings are read fresh for each send, so the copy-saving options follow the stored
  // values.
  const GeneralSettings general = LoadGeneralSettings();
  SendFilesRequest request;
  request.printer = printer.GetIdentity();
  request.plugin = printer.GetPlugin();
  request.entry = ClonePrinterEntry(printer);
  request.mode = mode;
  request.progress = &progress;
  request.savedCopies.enabled = general.SaveSentPdl;
  request.savedCopies.folder = general.SaveSentPdlPath;
  request.savedCopies.limitMb = general.SaveSentPdlLimitInMb;
  request.timings = timings;
  return SendFiles(request, items);
}

void ShowSendError(wxWindow* parent, const std::u16string& text) {
  // An empty text shows no box.
  if (text.empty()) return;
  MessageBoxRequest request;
  request.parent = parent;
  request.message = ToWx(text);
  request.style = wxOK | wxICON_EXCLAMATION;
  ShowMessageBox(request);
}
