// What the dialog and page bases need of the application object. The control
// library never links the application; the application implements this
// interface and installs itself at start with SetAppServices.
#pragma once

class wxWindow;

namespace corvada {

class AppServices {
 public:
  virtual ~AppServices() = default;

  // The window a modal dialog blocks: the window set as the application's top
  // window, else the first top-level window; null when there is none.
  virtual wxWindow* GetAppTopWindow() const = 0;

  // Whether the main window exists (it may be destroyed before the
  // application, or not yet built while the program runs in the tray only).
  virtual bool HasMainWindow() const = 0;
};

// The application's services, installed once at start (null removes them).
// Returns the previous ones. GUI thread only.
AppServices* SetAppServices(AppServices* services);

// The installed services; null before the application has installed them.
AppServices* GetAppServices();

}  // namespace corvada
