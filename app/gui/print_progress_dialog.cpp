#include "app/gui/print_progress_dialog.h"

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <optional>

#include "app/gui/translation_registry.h"
#include "common/text.h"
#include "common/text_table.h"
#include "controls/dialog_helpers.h"
#include "controls/framed_size.h"
#include "controls/message_box.h"
#include "engine/config_persistence.h"

namespace corvada {

namespace {

wxString ToWx(const std::u16string& text) { return wxString::FromUTF8(WideToUtf8(text)); }

void Translate(TranslationRegistry* translations, wxWindow* window, TextId id) {
  if (!window) return;
  if (translations)
    translations->TranslateControl(window, id);
  else
    window->SetLabel(ToWx(GetText(id)));
}

}  // namespace

PrintProgressDialog::PrintProgressDialog(TranslationRegistry* translations, const ExitAllowance* exit)
    : m_dialog(wxXmlResource::Get()->LoadDialog(nullptr, "ID_PROGRESSDIALOG")), m_exit(exit) {
  if (!m_dialog) return;
  m_gauge = XRCCTRL(*m_dialog, "PROGRESS_GAUGE", wxGauge);
  m_message = XRCCTRL(*m_dialog, "PROGRESS_LBL_MESSAGE", wxStaticText);
  m_cancel = FindCancelButton(m_dialog.get());
  Translate(translations, m_dialog.get(), TextId::PROGRESS_LBL_TITLE);
  Translate(translations, m_cancel, TextId::PROGRESS_BTN_CANCEL);
  if (m_gauge) m_gauge->SetRange(kMaximum);
  if (m_message) {
    // Room for the longest text the label shows, in this language: the
    // printer still taking the job.
    m_message->SetMinSize(m_message->GetTextExtent(ToWx(GetText(TextId::SEND_LBL_PRINTER_TAKING_JOB))));
    m_dialog->Fit();
  }
  m_dialog->Bind(wxEVT_BUTTON, &PrintProgressDialog::OnCancel, this, wxID_CANCEL);
  m_dialog->Bind(wxEVT_CLOSE_WINDOW, &PrintProgressDialog::OnClose, this);
  // The toolkit sizes and centres the dialog with a frame guessed from other
  // windows (the configuration's, or none at all before the first one): once
  // the window manager has framed it, that cut the text short and left the
  // dialog where the manager put it.
  m_framed = std::make_unique<FramedSize>(m_dialog.get());
  m_framed->SetMinimum(LayoutMinSize(m_dialog.get()));
  m_framed->SetPlacement([dialog = m_dialog.get()](const wxSize& outer) {
    return CentredOnDisplay(outer, dialog->GetScreenRect().GetPosition() + dialog->GetSize() / 2);
  });
  m_dialog->Show();
  m_disabler = std::make_unique<wxWindowDisabler>(m_dialog.get());
  // Drawn once before the run starts, so that the first piece does not wait
  // for the window to appear.
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
  m_framed->Settle();
}

PrintProgressDialog::~PrintProgressDialog() {
  m_disabler.reset();
  if (m_dialog) m_dialog->Hide();
}

void PrintProgressDialog::OnCancel(wxCommandEvent&) { Cancel(); }

// The close box and Escape (which presses Cancel) cancel the run; the window
// itself stays until the run is over.
void PrintProgressDialog::OnClose(wxCloseEvent& event) {
  if (event.CanVeto()) event.Veto();
  Cancel();
}

void PrintProgressDialog::Cancel() {
  m_cancelled = true;
  if (m_cancel) m_cancel->Disable();
}

bool PrintProgressDialog::StartNextFile() { return !m_cancelled && !(m_exit && m_exit->Requested()); }

bool PrintProgressDialog::Update(int value, const std::u16string& text) {
  if (m_cancelled) return true;
  // Asked at every wait of a printer that stopped reading, so the exit's
  // cut comes on time; the queued exit itself waits for the main loop.
  if (m_exit && m_exit->Expired()) {
    Cancel();
    return true;
  }
  if (!m_dialog) return false;
  // The sender reports after every write to the printer: drawing and handling
  // events each time would cost a fast send more than its writes. The display
  // follows a few dozen times a second, which keeps Cancel as quick.
  const auto now = std::chrono::steady_clock::now();
  if (value < kMaximum && m_lastShown && now - *m_lastShown < kRefreshInterval) return false;
  m_lastShown = now;
  if (m_message) m_message->SetLabel(ToWx(text));
  if (m_gauge) {
    if (value < 0)
      m_gauge->Pulse();
    else
      m_gauge->SetValue(std::min(value, kMaximum));
  }
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
    loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
  // The yield holds queued calls back, the keeper's among them.
  m_framed->Settle();
  return m_cancelled;
}

StartupEventLoop::StartupEventLoop() {
  if (wxEventLoopBase::GetActive()) return;
  m_loop = std::make_unique<wxGUIEventLoop>();
  m_activator.emplace(m_loop.get());
}

SendFilesResult SendFilesWithProgress(const PrinterEntry& printer, std::deque<SendFileItem>& items,
                                      SendMode mode, const SendTimings& timings,
                                      TranslationRegistry* translations, const ExitAllowance* exit) {
  const StartupEventLoop loop;
  PrintProgressDialog progress(translations, exit);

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
  if (text.empty()) return;
  MessageBoxRequest request;
  request.parent = parent;
  request.message = ToWx(text);
  request.style = wxOK | wxICON_EXCLAMATION;
  ShowMessageBox(request);
}

}  // namespace corvada
