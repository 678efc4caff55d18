// The window manager's close request (the close box) of a window that the
// toolkit ignores while the window is disabled, as it is under a window that
// keeps the application's input to itself. GUI thread only.
#pragma once

#include <functional>

class wxWindow;

namespace corvada {

class CloseRequestWatch {
 public:
  // Calls onRequest each time the window manager asks window to close, also
  // while the window is disabled; the toolkit handles the request as before.
  CloseRequestWatch(wxWindow* window, std::function<void()> onRequest);
  ~CloseRequestWatch();
  CloseRequestWatch(const CloseRequestWatch&) = delete;
  CloseRequestWatch& operator=(const CloseRequestWatch&) = delete;

  // Called by the hook for every close request of any window.
  void OnRequest(const void* widget) const;

 private:
  void* m_widget = nullptr;
  std::function<void()> m_onRequest;
  unsigned m_signal = 0;
  unsigned long m_hook = 0;
};

}  // namespace corvada
