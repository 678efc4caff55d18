#include "platform/gui/close_request.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace corvada {

namespace {

gboolean OnDeleteEmission(GSignalInvocationHint*, guint count, const GValue* params, gpointer data) {
  if (count > 0 && G_VALUE_HOLDS_OBJECT(&params[0]))
    static_cast<const CloseRequestWatch*>(data)->OnRequest(g_value_get_object(&params[0]));
  return TRUE;  // keep the hook
}

}  // namespace

// The toolkit's own handler drops the request of a disabled window and stops
// the signal there, so the request is seen by an emission hook, which runs
// before any handler.
CloseRequestWatch::CloseRequestWatch(wxWindow* window, std::function<void()> onRequest)
    : m_widget(window ? window->GetHandle() : nullptr), m_onRequest(std::move(onRequest)) {
  if (!m_widget || !m_onRequest) return;
  m_signal = g_signal_lookup("delete-event", GTK_TYPE_WIDGET);
  if (m_signal == 0) return;
  m_hook = g_signal_add_emission_hook(m_signal, 0, &OnDeleteEmission, this, nullptr);
}

CloseRequestWatch::~CloseRequestWatch() {
  if (m_hook != 0) g_signal_remove_emission_hook(m_signal, m_hook);
}

void CloseRequestWatch::OnRequest(const void* widget) const {
  if (widget == m_widget) m_onRequest();
}

}  // namespace corvada
