#include "app/gui/layout_report.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/bitmap_button.h"
#include "controls/label_controls.h"
#include "controls/list_ctrl.h"
#include "controls/list_events.h"
#include "controls/text_ctrl.h"

namespace corvada {

namespace {

constexpr const char* kReportVariable = "CORVADA_LAYOUT_REPORT";
// Windows count as settled once nothing was shown or resized for this long.
constexpr int kSettleMilliseconds = 400;

// Text as one word of the report: UTF-8 with every byte outside a few safe
// characters written as %XX.
std::string Encode(const wxString& text) {
  std::string out;
  for (unsigned char c : std::string(text.utf8_str())) {
    if (c < 0x80 && (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '/' || c == ':')) {
      out += static_cast<char>(c);
      continue;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
  }
  return out;
}

std::string Rect(const wxRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

std::string Size(const wxSize& s) { return std::to_string(s.x) + "," + std::to_string(s.y); }

// The first label inside a GTK widget, depth first.
GtkWidget* FindGtkLabel(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next)
    found = FindGtkLabel(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// What GTK draws on a button: the text of its label child, which a stock
// item fills with the toolkit's own word, whatever the program set.
wxString DrawnButtonLabel(wxButton* button) {
  GtkWidget* widget = button->GetHandle();
  GtkWidget* label = widget ? FindGtkLabel(widget) : nullptr;
  return label ? wxString::FromUTF8(gtk_label_get_text(GTK_LABEL(label))) : wxString();
}

// A label that may be shortened keeps its whole text; only the drawing
// lacks the part GTK left out for want of room.
bool LabelShortened(wxStaticText* text) {
  GtkWidget* widget = text->GetHandle();
  if (!widget || !GTK_IS_LABEL(widget)) return false;
  return pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(widget)));
}

class LayoutReporter : public wxEventFilter, public wxTimer {
 public:
  explicit LayoutReporter(std::string path) : m_path(std::move(path)) { wxEvtHandler::AddFilter(this); }
  ~LayoutReporter() override { wxEvtHandler::RemoveFilter(this); }

  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    // A move too: the window manager places a window after it is shown, and
    // what the report said of its controls' places no longer holds.
    if ((type == wxEVT_SHOW || type == wxEVT_SIZE || type == wxEVT_MOVE || type == wxEVT_DESTROY ||
         type == wxEVT_NOTEBOOK_PAGE_CHANGED || type == wxEVT_SET_FOCUS ||
         type == EVT_QVCC_LIST_SELECTION_CHANGED || type == EVT_QVCC_LIST_CHECK_TOGGLED) &&
        wxThread::IsMain() && !m_writing) {
      StartOnce(kSettleMilliseconds);
    }
    return Event_Skip;
  }

  void Notify() override { Write(); }

 private:
  void Write() {
    m_writing = true;
    std::string text = "report " + std::to_string(++m_count) + "\n";
    for (wxWindow* window : wxTopLevelWindows) {
      if (!window->IsShown() || window->IsBeingDeleted()) continue;
      auto* top = dynamic_cast<wxTopLevelWindow*>(window);
      text += "top class=" + Encode(window->GetClassInfo()->GetClassName()) +
              " name=" + Encode(window->GetName()) + " title=" + Encode(top ? top->GetTitle() : wxString()) +
              " rect=" + Rect(window->GetScreenRect()) + " min=" + Size(window->GetMinSize()) +
              " best=" + Size(window->GetBestSize()) + "\n";
      // The widget that the keys reach while the window is active, as GTK keeps it.
      GtkWidget* handle = window->GetHandle();
      GtkWidget* focus = handle && GTK_IS_WINDOW(handle) ? gtk_window_get_focus(GTK_WINDOW(handle)) : nullptr;
      for (wxWindow* child : window->GetChildren()) Describe(child, 1, focus, text);
    }
    text += "end " + std::to_string(m_count) + "\n";
    if (FILE* file = std::fopen(m_path.c_str(), "a")) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
    m_writing = false;
  }

  static void Describe(wxWindow* window, int depth, GtkWidget* focus, std::string& text) {
    if (!window->IsShown() || window->IsTopLevel()) return;
    wxString label;
    wxString shown;
    bool clipped = false;
    if (auto* button = dynamic_cast<QvCcBitmapButton*>(window)) {
      label = button->GetLabel();
      shown = wxJoin(button->GetShownLabelLines(&clipped), '\n', '\0');
    } else if (auto* plain = dynamic_cast<wxButton*>(window)) {
      label = wxControl::RemoveMnemonics(plain->GetLabel());
      shown = DrawnButtonLabel(plain);
    } else if (auto* statik = dynamic_cast<wxStaticText*>(window)) {
      label = statik->GetLabel();
      shown = wxControl::RemoveMnemonics(statik->wxStaticText::GetLabel());
      if (!dynamic_cast<QvCcStaticText*>(window)) shown = label;
      clipped = LabelShortened(statik);
    } else if (auto* check = dynamic_cast<QvCcCheckBox*>(window)) {
      label = check->GetLabel();
      shown = check->wxCheckBox::GetLabel();
    } else if (auto* radio = dynamic_cast<QvCcRadioButton*>(window)) {
      label = radio->GetLabel();
      shown = radio->wxRadioButton::GetLabel();
    } else if (auto* field = dynamic_cast<wxTextCtrl*>(window)) {
      label = shown = field->GetValue();
      const auto* own = dynamic_cast<QvCcTextCtrl*>(window);
      if (own && !label.empty() && own->GetTextAreaWidth() > 0)
        clipped = field->GetTextExtent(label).x > own->GetTextAreaWidth();
    } else if (auto* list = dynamic_cast<QvCcListCtrl*>(window)) {
      // What the list says below its rows, if anything.
      if (list->GetPlaceholderKind() != ListPlaceholderKind::None) label = shown = list->GetPlaceholderText();
    } else if (auto* control = dynamic_cast<wxControl*>(window)) {
      label = shown = control->GetLabel();
    }
    text += "win depth=" + std::to_string(depth) +
            " class=" + Encode(window->GetClassInfo()->GetClassName()) +
            " name=" + Encode(window->GetName()) + " rect=" + Rect(window->GetScreenRect()) +
            " min=" + Size(window->GetEffectiveMinSize()) +
            " control=" + (dynamic_cast<wxControl*>(window) ? "1" : "0") +
            " enabled=" + (window->IsEnabled() ? "1" : "0") +
            " sized=" + (window->GetContainingSizer() ? "1" : "0") + " label=" + Encode(label) +
            " shown=" + Encode(shown) + " clipped=" + (clipped ? "1" : "0") +
            " focus=" + (HoldsFocus(window, focus) ? "1" : "0") + ListState(window) + "\n";
    if (auto* list = dynamic_cast<QvCcListCtrl*>(window); list && list->IsHeaderShown()) {
      for (int c = 0; c < list->GetColumnCount(); ++c) {
        if (!list->IsColumnShown(c)) continue;
        text += "col name=" + Encode(window->GetName()) + " index=" + std::to_string(c) +
                " title=" + Encode(list->GetColumnTitle(c)) +
                " shown=" + Encode(list->GetShownColumnTitle(c)) +
                " width=" + std::to_string(list->GetColumnWidth(c)) + "\n";
      }
    }
    if (auto* book = dynamic_cast<wxNotebook*>(window)) {
      DescribeTabs(book, text);
      // Only the selected page is on the screen.
      if (wxWindow* page = book->GetCurrentPage()) Describe(page, depth + 1, focus, text);
      return;
    }
    for (wxWindow* child : window->GetChildren()) Describe(child, depth + 1, focus, text);
  }

  // A list's shown rows and its current row (-1: none).
  static std::string ListState(wxWindow* window) {
    auto* list = dynamic_cast<QvCcListCtrl*>(window);
    if (!list) return {};
    int shown = 0;
    for (int row = 0; row < list->GetRowCount(); ++row) shown += list->IsRowShown(row) ? 1 : 0;
    return " rows=" + std::to_string(shown) + " current=" + std::to_string(list->GetCurrentRow());
  }

  static bool Contains(wxWindow* window, GtkWidget* focus) {
    GtkWidget* widget = window->GetHandle();
    return focus && widget && (focus == widget || gtk_widget_is_ancestor(focus, widget));
  }

  // Whether the focus widget lies in window and in none of its shown children.
  static bool HoldsFocus(wxWindow* window, GtkWidget* focus) {
    if (!Contains(window, focus)) return false;
    for (wxWindow* child : window->GetChildren())
      if (child->IsShown() && !child->IsTopLevel() && Contains(child, focus)) return false;
    return true;
  }

  // A point of each tab to click, found by hit-testing across the tab strip.
  static void DescribeTabs(wxNotebook* book, std::string& text) {
    wxWindow* page = book->GetCurrentPage();
    if (!page) return;
    const int stripHeight = page->GetScreenPosition().y - book->GetScreenPosition().y;
    if (stripHeight <= 0) return;
    const int y = stripHeight / 2;
    for (size_t i = 0; i < book->GetPageCount(); ++i) {
      int first = -1;
      int last = -1;
      for (int x = 0; x < book->GetSize().x; ++x) {
        if (book->HitTest(wxPoint(x, y)) != static_cast<int>(i)) continue;
        if (first < 0) first = x;
        last = x;
      }
      if (first < 0) continue;
      const wxPoint point = book->GetScreenPosition() + wxPoint((first + last) / 2, y);
      text += "tab name=" + Encode(book->GetName()) + " index=" + std::to_string(i) +
              " title=" + Encode(book->GetPageText(i)) + " x=" + std::to_string(point.x) +
              " y=" + std::to_string(point.y) + "\n";
    }
  }

  std::string m_path;
  int m_count = 0;
  bool m_writing = false;
};

}  // namespace

void InstallLayoutReport() {
  const char* path = std::getenv(kReportVariable);
  if (!path || !*path) return;
  static LayoutReporter* reporter = nullptr;
  if (reporter) return;
  reporter = new LayoutReporter(path);
  // The toolkit's own target (message boxes) stays, and stderr hears everything.
  wxLog::GetActiveTarget();
  new wxLogChain(new wxLogStderr);
}

}  // namespace corvada
