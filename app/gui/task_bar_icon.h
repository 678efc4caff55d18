// The tray icon: shows whether hot folders are watched (idle), jobs are
// printed (busy) or nothing is watched (off); its menu starts and stops the
// watching or ends the program, and a left click brings up the main window.
// Under X11 it is an XEmbed tray icon, made even while no tray host runs: a
// host started later embeds it.
#pragma once

#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/string.h>
#include <wx/taskbar.h>

#include "app/gui/dravo_app_core.h"

namespace corvada {

// What the icon asks of the application.
class TrayIconHost {
 public:
  virtual ~TrayIconHost() = default;
  virtual void RunTrayCommand(TrayCommand command) = 0;
  // Shows, restores and raises the main window, when there is one.
  virtual void ShowMainWindow() = 0;
};

class TaskBarIcon : public wxTaskBarIcon {
 public:
  // Menu ids.
  static constexpr int kStartId = 1;
  static constexpr int kStopId = 2;
  static constexpr int kExitId = 3;

  TaskBarIcon() = default;
  // Takes the icon out of the tray when it was put there.
  ~TaskBarIcon() override;

  // Shows icon with an empty tooltip and sends the icon's commands to host.
  // False (nothing shown) for an invalid icon or without host.
  bool SetUp(const wxIcon& icon, TrayIconHost* host);
  // Shows the state's bitmap with its tooltip in the current language, also
  // when the state is unchanged (the language may have changed). A state
  // outside the three, or a bitmap that does not load, changes nothing.
  void SetState(TrayState state);

  // The menu the toolkit shows on a right click (and deletes afterwards).
  wxMenu* CreatePopupMenu() override;

 private:
  void OnMenuCommand(wxCommandEvent& event);
  void OnActivate(wxTaskBarIconEvent& event);

  TrayIconHost* m_host = nullptr;
  // What is shown, so the same state is not set again.
  bool m_shown = false;
  TrayState m_shownState = TrayState::Idle;
  int m_shownLanguage = -1;
};

}  // namespace corvada
