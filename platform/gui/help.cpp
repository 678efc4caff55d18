#include "platform/gui/help.h"

#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/html/helpctrl.h>
#include <wx/html/htmlfilt.h>
#include <wx/html/htmlwin.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/wx.h>

#include <map>
#include <memory>
#include <mutex>

namespace corvada {

namespace {

// Help is a GUI-thread matter; the lock only keeps a stray call from another
// thread from tearing the book list.
std::mutex g_helpLock;

// One controller per book, so that each language's book keeps its own window.
std::map<std::string, std::unique_ptr<wxHtmlHelpController>>& Books() {
  static std::map<std::string, std::unique_ptr<wxHtmlHelpController>> books;
  return books;
}

// The HTML window reads a page as HTML only when its file system calls it
// "text/html"; the system's type table may call ".htm" XHTML, and the page
// then shows as its source text. Pages of a book are HTML whatever the table
// says: this filter reads them with the library's own HTML reader.
class HelpPageFilter : public wxHtmlFilter {
 public:
  HelpPageFilter() : m_html(dynamic_cast<wxHtmlFilter*>(wxCreateDynamicObject(wxS("wxHtmlFilterHTML")))) {}

  bool CanRead(const wxFSFile& file) const override {
    if (!m_html) return false;
    if (file.GetMimeType().Lower().StartsWith(wxS("application/xhtml+xml"))) return true;
    wxString location = file.GetLocation().BeforeFirst('#').Lower();
    const wxString extension = location.AfterLast('.');
    return extension == wxS("htm") || extension == wxS("html") || extension == wxS("xhtml");
  }
  wxString ReadFile(const wxFSFile& file) const override {
    return m_html ? m_html->ReadFile(file) : wxString();
  }

 private:
  std::unique_ptr<wxHtmlFilter> m_html;
};

void InstallHelpPageFilter() {
  static bool installed = false;
  if (installed) return;
  // The HTML window owns its filters from here on.
  wxHtmlWindow::AddFilter(new HelpPageFilter);
  installed = true;
}

// Finds the first window of class T below window.
template <class T>
T* FindDescendant(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* found = dynamic_cast<T*>(child)) return found;
    if (T* found = FindDescendant<T>(child)) return found;
  }
  return nullptr;
}

// The navigation pane is made as wide as its tabs need in the current
// language: GTK scrolls tabs that do not fit out of sight.
void FitNavigationTabs(wxHtmlHelpController& controller) {
  constexpr int kTabPadding = 32;  // GTK's padding and border around a tab's text
  constexpr int kPaneMargin = 16;
  wxHtmlHelpWindow* window = controller.GetHelpWindow();
  auto* splitter = window ? FindDescendant<wxSplitterWindow>(window) : nullptr;
  auto* tabs = window ? FindDescendant<wxNotebook>(window) : nullptr;
  if (!splitter || !tabs || !splitter->IsSplit()) return;
  int needed = kPaneMargin;
  for (size_t i = 0; i < tabs->GetPageCount(); ++i)
    needed += tabs->GetTextExtent(tabs->GetPageText(i)).x + kTabPadding;
  if (splitter->GetSashPosition() < needed) splitter->SetSashPosition(needed);
}

}  // namespace

bool ShowHtmlHelp(wxWindow* owner, int command, const std::string& file, const std::string& topic) {
  if (file.empty()) return false;
  std::lock_guard lock(g_helpLock);
  auto& books = Books();
  // A missing or broken book is ignored silently; wx would otherwise report it
  // in a message box.
  wxLogNull quiet;
  if (command == kHelpCloseAll) {
    for (auto& [name, controller] : books) controller->Quit();
    books.clear();
    return false;
  }
  if (command != kHelpDisplayTopic) return false;

  InstallHelpPageFilter();
  auto it = books.find(file);
  if (it == books.end()) {
    // Books are zip archives read through wx's virtual file system.
    static bool zipHandler = false;
    if (!zipHandler) {
      wxFileSystem::AddHandler(new wxZipFSHandler);
      zipHandler = true;
    }
    auto controller = std::make_unique<wxHtmlHelpController>(wxHF_DEFAULT_STYLE, owner);
    if (!controller->AddBook(wxFileName(wxString::FromUTF8(file)), false)) return false;
    it = books.emplace(file, std::move(controller)).first;
  }
  wxHtmlHelpController& controller = *it->second;
  if (owner) controller.SetParentWindow(owner);
  const bool shown =
      topic.empty() ? controller.DisplayContents() : controller.Display(wxString::FromUTF8(topic));
  FitNavigationTabs(controller);
  return shown;
}

}  // namespace corvada
