#include "app/print_progress_dialog.h"

#include <wx/progdlg.h>

#include <algorithm>

#include "common/text.h"
#include "common/text_table.h"
#include "controls/dialog_helpers.h"

namespace {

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
  if (m_cancelled) return true;
  bool goOn = true;
  if (value < 0) {
    goOn = m_dialog->Pulse(ToWx(text));
  } else {
    goOn = m_dialog->Update(std::min(value, kProgressMaximum), ToWx(text));
  }
  if (!goOn) m_cancelled = true;
  return m_cancelled;
}
