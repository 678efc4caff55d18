/*
 * Drives the tray icon. SetUp installs the icon and binds the menu and left-click handlers, which
 * forward to the TrayIconHost. SetState swaps the bitmap and tooltip for each TrayState.
 * CreatePopupMenu builds the right-click menu, whose ids OnMenuCommand maps onto tray commands.
 * SetState remembers the state and language it last showed, so a repeated report with nothing new
 * skips reloading the bitmap. Both handlers do nothing while m_host is null, so SetUp has to
 * succeed before any command reaches the host.
 */
#include "app/gui/task_bar_icon.h"

#include <wx/xrc/xmlres.h>

#include "common/text_table.h"
#include "controls/word_wrap.h"

namespace corvada {

namespace {

struct StateLook {
  const char* bitmap;
  TextId tooltip;
};

// Null for a value outside the three states.
const StateLook* LookOf(TrayState state) {
  // The looks are static, so the pointers LookOf returns stay valid after the call; each bitmap
  // field is an XRC resource name that SetState loads.
  static constexpr StateLook kIdle{"TASKBAR_SMALL_IDLE", TextId::TASKBAR_LBL_BALLONTEXT_NORMAL};
  static constexpr StateLook kBusy{"TASKBAR_SMALL_BUSY", TextId::TASKBAR_LBL_BALLONTEXT_BUSY};
  static constexpr StateLook kOff{"TASKBAR_SMALL_OFF", TextId::TASKBAR_LBL_BALLONTEXT_SUSPENDED};
  switch (state) {
    case TrayState::Idle:
      return &kIdle;
    case TrayState::Busy:
      return &kBusy;
    case TrayState::Off:
      return &kOff;
  }
  // Reached only for a value outside the enum, which SetState takes as a reason to change nothing.
  return nullptr;
}

wxString Text(TextId id) { return WideToWx(GetText(id)); }

}  // namespace

TaskBarIcon::~TaskBarIcon() {
  if (IsIconInstalled()) RemoveIcon();
}

bool TaskBarIcon::SetUp(const wxIcon& icon, TrayIconHost* host) {
  if (!icon.IsOk() || !host) return false;
  m_host = host;
  SetIcon(icon, wxString());
  Bind(wxEVT_MENU, &TaskBarIcon::OnMenuCommand, this);
  Bind(wxEVT_TASKBAR_LEFT_DOWN, &TaskBarIcon::OnActivate, this);
  return true;
}

void TaskBarIcon::SetState(TrayState state) {
  const StateLook* look = LookOf(state);
  if (!look) return;
  // Set again only for a change: workers report every job they start.
  const int language = SelectLanguage();
  if (m_shown && m_shownState == state && m_shownLanguage == language) return;
  const wxBitmap bitmap = wxXmlResource::Get()->LoadBitmap(look->bitmap);
  if (!bitmap.IsOk()) return;
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  // The remembered state is updated only after the icon was actually set, so a failed load or
  // SetIcon leaves the next call free to try again.
  if (!icon.IsOk() || !SetIcon(icon, Text(look->tooltip))) return;
  m_shown = true;
  m_shownState = state;
  m_shownLanguage = language;
}

wxMenu* TaskBarIcon::CreatePopupMenu() {
  auto* menu = new wxMenu(wxString());
  menu->Append(kStartId, Text(TextId::TASKBAR_LBL_MONITORHOTFOLDERS_START), wxString());
  menu->Append(kStopId, Text(TextId::TASKBAR_LBL_MONITORHOTFOLDERS_STOP), wxString());
  menu->Append(kExitId, Text(TextId::TASKBAR_LBL_MONITORHOTFOLDERS_EXIT), wxString());
  return menu;
}

void TaskBarIcon::OnMenuCommand(wxCommandEvent& event) {
  // The menu uses only the positive ids 1 to 3; a negative id is dropped without being skipped on
  // to other handlers.
  if (!m_host || event.GetId() < 0) return;
  switch (event.GetId()) {
    case kStartId:
      m_host->RunTrayCommand(TrayCommand::Start);
      break;
    case kStopId:
      m_host->RunTrayCommand(TrayCommand::Stop);
      break;
    case kExitId:
      m_host->RunTrayCommand(TrayCommand::StopAndExit);
      break;
    default:
      // Ids of other menus go on to further handlers.
      event.Skip();
      break;
  }
}

void TaskBarIcon::OnActivate(wxTaskBarIconEvent& event) {
  // Skipped first, so the toolkit's own handling of the click still runs.
  event.Skip();
  if (m_host) m_host->ShowMainWindow();
}

}  // namespace corvada
