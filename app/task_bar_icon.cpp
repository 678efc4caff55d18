#include "app/task_bar_icon.h"

#include <wx/xrc/xmlres.h>

namespace {

const char* StateBitmapName(TrayState state) {
  switch (state) {
    case TrayState::Idle:
      return "TASKBAR_SMALL_IDLE";
    case TrayState::Busy:
      return "TASKBAR_SMALL_BUSY";
    case TrayState::Off:
      break;
  }
  return "TASKBAR_SMALL_OFF";
}

}  // namespace

TaskBarIcon::~TaskBarIcon() {
  // Events for the icon may still be queued: the GUI library deletes it when that is safe.
  if (m_icon) m_icon.release()->Destroy();
}

void TaskBarIcon::SetUp(const wxString& iconName) {
  // Without a tray the state is only remembered.
  if (!wxTaskBarIcon::IsAvailable()) return;
  m_icon = std::make_unique<wxTaskBarIcon>();
  const wxIcon icon = wxXmlResource::Get()->LoadIcon(iconName);
  if (icon.IsOk()) m_icon->SetIcon(icon, "Corvada Hot Folder");
}

void TaskBarIcon::SetState(TrayState state) {
  if (m_stateShown && state == m_state) return;
  m_state = state;
  m_stateShown = true;
  if (!m_icon) return;
  wxIcon icon;
  icon.CopyFromBitmap(wxXmlResource::Get()->LoadBitmap(StateBitmapName(state)));
  if (icon.IsOk()) m_icon->SetIcon(icon, "Corvada Hot Folder");
}
