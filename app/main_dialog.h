// The main window. For now it is the frame of its XRC document and what the
// application needs of it: it exists while the program runs (hidden in tray
// mode), shows and raises itself when a second start asks for it, and opens
// the job history with its Job History button.
#pragma once

#include <wx/frame.h>

class MainDialog : public wxFrame {
 public:
  // Loads "MAIN_DIALOG"; IsCreated() says whether that worked.
  explicit MainDialog(wxWindow* parent);
  bool IsCreated() const { return m_created; }

  // Shows the window, brings it back from the minimised state and puts it on top.
  void ShowAndRaise();
  // Hides the window while a tray shows the program's icon; without a tray
  // (bare X server, Wayland, a desktop without tray) it is minimised instead,
  // so that it can always be reached. A window not yet shown is shown minimised.
  void MinimizeToTray();
  // Files the window is printing now.
  int GetPrintingCount() const { return m_printingCount; }

 private:
  bool m_created = false;
  int m_printingCount = 0;
};
