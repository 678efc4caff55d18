#include "controls/message_box.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <atomic>
#include <string>
#include <utility>

namespace corvada {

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

// The theme's icon for the box's kind of message; none without one.
const char* IconName(long style) {
  if (style & wxICON_ERROR) return "dialog-error";
  if (style & wxICON_WARNING) return "dialog-warning";
  if (style & wxICON_QUESTION) return "dialog-question";
  if (style & wxICON_INFORMATION) return "dialog-information";
  return nullptr;
}

// GTK 3 no longer draws an icon in a message dialog for its kind of message;
// the box asked for one gets it from the icon theme while it is shown. The
// hook lasts as long as this object, on the GUI thread.
class MessageIconHook {
 public:
  explicit MessageIconHook(const char* iconName) : m_iconName(iconName) {
    if (!m_iconName) return;
    m_signal = g_signal_lookup("show", GTK_TYPE_WIDGET);
    if (m_signal) m_hook = g_signal_add_emission_hook(m_signal, 0, &MessageIconHook::OnShow, this, nullptr);
  }
  ~MessageIconHook() {
    if (m_hook) g_signal_remove_emission_hook(m_signal, m_hook);
  }
  MessageIconHook(const MessageIconHook&) = delete;
  MessageIconHook& operator=(const MessageIconHook&) = delete;

 private:
  static gboolean OnShow(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    auto* self = static_cast<MessageIconHook*>(data);
    GObject* object = count > 0 ? static_cast<GObject*>(g_value_get_object(&values[0])) : nullptr;
    if (!object || !GTK_IS_MESSAGE_DIALOG(object)) return TRUE;
    // The symbolic form stands in where a theme has only that.
    const char* names[] = {self->m_iconName, nullptr, nullptr};
    const std::string symbolic = std::string(self->m_iconName) + "-symbolic";
    names[1] = symbolic.c_str();
    GIcon* icon = g_themed_icon_new_from_names(const_cast<char**>(names), 2);
    GtkWidget* image = gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_DIALOG);
    g_object_unref(icon);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_widget_show(image);
    g_object_set(object, "image", image, nullptr);
    // Only the box this hook was made for.
    self->m_hook = 0;
    return FALSE;
  }

  const char* m_iconName;
  guint m_signal = 0;
  gulong m_hook = 0;
};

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
  MessageIconHook icon(IconName(request.style));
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

}  // namespace corvada
