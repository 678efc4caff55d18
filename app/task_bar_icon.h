// The tray icon. For now it shows the state of monitoring (idle, busy, off)
// where the desktop has a tray, and remembers it.
#pragma once

#include <wx/icon.h>
#include <wx/string.h>
#include <wx/taskbar.h>

#include <memory>

#include "app/dravo_app_core.h"

class TaskBarIcon {
 public:
  TaskBarIcon() = default;
  ~TaskBarIcon();
  TaskBarIcon(const TaskBarIcon&) = delete;
  TaskBarIcon& operator=(const TaskBarIcon&) = delete;

  // iconName is the XRC icon of the program.
  void SetUp(const wxString& iconName);
  void SetState(TrayState state);
  TrayState GetState() const { return m_state; }

 private:
  std::unique_ptr<wxTaskBarIcon> m_icon;
  TrayState m_state = TrayState::Off;
  bool m_stateShown = false;
};
