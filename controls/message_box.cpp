#include "controls/message_box.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <atomic>
#include <utility>

namespace {

MessageBoxAnswerer g_answerer;  // GUI thread only
std::atomic<int> g_messageBoxes{0};
std::atomic<bool> g_beepMuted{false};
std::atomic<int> g_beeps{0};

wxMessageDialog::ButtonLabel LabelOr(const wxString& label, int stockId) {
  return label.empty() ? wxMessageDialog::ButtonLabel(stockId) : wxMessageDialog::ButtonLabel(label);
}

bool AnyLabel(const MessageBoxRequest& r) {
  return !r.yesLabel.empty() || !r.noLabel.empty() || !r.okLabel.empty() || !r.cancelLabel.empty();
}

}  // namespace

int ShowMessageBox(const MessageBoxRequest& request) {
  ++g_messageBoxes;
  if (g_answerer) return g_answerer(request);
  // A box without a title is a nameless window in the desktop's task list.
  wxString caption = request.caption;
  if (caption.empty() && wxTheApp) caption = wxTheApp->GetAppDisplayName();
  wxMessageDialog dialog(request.parent, request.message, caption, request.style);
  if (!request.extendedMessage.empty()) dialog.SetExtendedMessage(request.extendedMessage);
  if (AnyLabel(request)) {
    const bool cancel = request.style & wxCANCEL;
    if (request.style & wxYES_NO) {
      if (cancel) {
        dialog.SetYesNoCancelLabels(LabelOr(request.yesLabel, wxID_YES), LabelOr(request.noLabel, wxID_NO),
                                    LabelOr(request.cancelLabel, wxID_CANCEL));
      } else {
        dialog.SetYesNoLabels(LabelOr(request.yesLabel, wxID_YES), LabelOr(request.noLabel, wxID_NO));
      }
    } else if (cancel) {
      dialog.SetOKCancelLabels(LabelOr(request.okLabel, wxID_OK), LabelOr(request.cancelLabel, wxID_CANCEL));
    } else {
      dialog.SetOKLabel(LabelOr(request.okLabel, wxID_OK));
    }
  }
  return dialog.ShowModal();
}

MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
  return std::exchange(g_answerer, std::move(answerer));
}

int MessageBoxCount() { return g_messageBoxes; }

void MessageBeep(unsigned /*type*/) {
  if (g_beepMuted) return;
  ++g_beeps;
  wxBell();
}

void SetBeepMuted(bool muted) { g_beepMuted = muted; }
bool IsBeepMuted() { return g_beepMuted; }
int BeepCount() { return g_beeps; }
