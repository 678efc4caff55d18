/*
 * Keeps a list of TranslationEntry records and applies their texts again when SetLanguage runs.
 * TranslateControl, TranslateByCallback and AddTranslatedColumn set the text once and record it
 * through Register. Register merges duplicates by kind, window, column and callback, and binds
 * wxEVT_DESTROY on every window involved, so OnTranslatedWindowDestroyed can drop entries before
 * their pointers dangle. Wrapped static texts also carry a wxEVT_SIZE binding whose user data
 * holds the text id, so OnWrappedLabelSize can wrap them again. SetLanguage stores the choice and
 * walks the entries under a frozen top window, then resets the touched lists' column widths and
 * runs the languageApplied hook.
 */
#include "app/gui/translation_registry.h"

#include <wx/app.h>
#include <wx/sizer.h>

#include <algorithm>

#include "controls/dialog_helpers.h"
#include "controls/list_ctrl.h"
#include "controls/word_wrap.h"
#include "engine/config_persistence.h"

namespace corvada {

namespace {

wxString Text(TextId id) { return WideToWx(GetText(id)); }

// Static texts with any of these get their text unwrapped.
constexpr long kUnwrappedStaticStyles =
    wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL;

wxStaticText* AsWrappedStaticText(wxWindow* window) {
  auto* text = dynamic_cast<wxStaticText*>(window);
  return text && (text->GetWindowStyleFlag() & kUnwrappedStaticStyles) == 0 ? text : nullptr;
}

// The text id a wrapped label's resize handler carries.
class WrappedTextId : public wxObject {
 public:
  explicit WrappedTextId(TextId id) : id(id) {}
  const TextId id;
};

}  // namespace

TranslationRegistry::TranslationRegistry(std::function<void()> languageApplied)
    : m_languageApplied(std::move(languageApplied)) {}

// Bindings on windows that outlive the registry go with the wxEvtHandler base.
TranslationRegistry::~TranslationRegistry() = default;

wxWindow* TranslationRegistry::TranslateControl(wxWindow* window, TextId id) {
  if (!window) return nullptr;
  ApplyLabel(window, id);
  TranslationEntry entry;
  entry.kind = TranslationKind::Label;
  entry.window = window;
  entry.textId = id;
  RegisterTranslation(std::move(entry));
  return window;
}

wxString TranslationRegistry::TranslateByCallback(std::unique_ptr<TranslationCallback> callback, bool callNow,
                                                  TextId id) {
  if (!callback || !callback->IsValid()) return wxString();
  TranslationEntry entry;
  entry.kind = TranslationKind::Callback;
  entry.callback = std::move(callback);
  entry.textId = id;
  // When an equal callback was registered before, that one is kept and runs.
  TranslationEntry* registered = Register(std::move(entry));
  if (callNow && registered) {
    TranslationCallback* run = registered->callback.get();
    // Runs the callback kept in the registry, which may be an earlier equal one, because the
    // callback passed in was moved into Register.
    run->Invoke(*this, id);
  }
  return Text(id);
}

int TranslationRegistry::AddTranslatedColumn(QvCcListCtrl* list, TextId id) {
  if (!list) return -1;
  // When AppendColumn returns -1, Register ignores the entry and -1 is still returned to the
  // caller.
  const int column = list->AppendColumn(Text(id), false);
  TranslationEntry entry;
  entry.kind = TranslationKind::ListColumn;
  entry.window = list;
  entry.column = column;
  entry.textId = id;
  RegisterTranslation(std::move(entry));
  return column;
}

void TranslationRegistry::RegisterTranslation(TranslationEntry entry) { Register(std::move(entry)); }

TranslationEntry* TranslationRegistry::Register(TranslationEntry entry) {
  switch (entry.kind) {
    case TranslationKind::Callback:
      if (!entry.callback || !entry.callback->IsValid()) return nullptr;
      break;
    case TranslationKind::ListColumn:
      // Falls through, so a list column also needs a live window.
      if (entry.column == -1) return nullptr;
      [[fallthrough]];
    case TranslationKind::Label:
      if (!entry.window || entry.window->IsBeingDeleted()) return nullptr;
      break;
  }
  // Windows are watched before the duplicate check, so an entry that only refreshes an existing
  // slot still has its windows watched.
  if (entry.window) WatchDestruction(entry.window);
  if (entry.callback)
    for (wxWindow* window : entry.callback->GetWindows()) WatchDestruction(window);

  for (TranslationEntry& existing : m_entries) {
    if (existing.kind != entry.kind || existing.window != entry.window || existing.column != entry.column)
      continue;
    // Callback entries all have a null window and column -1, so only Equals tells them apart;
    // callbacks that differ get separate entries.
    if (existing.callback && entry.callback && !existing.callback->Equals(*entry.callback)) continue;
    // The same slot: it carries the latest text id.
    if (existing.textId != entry.textId) existing = std::move(entry);
    // The pointer points into m_entries and holds only until the vector next grows or has entries
    // erased.
    return &existing;
  }
  m_entries.push_back(std::move(entry));
  return &m_entries.back();
}

void TranslationRegistry::WatchDestruction(wxWindow* window) {
  if (!window) return;
  // Unbinding first keeps a single binding per window, however often the window is registered.
  window->Unbind(wxEVT_DESTROY, &TranslationRegistry::OnTranslatedWindowDestroyed, this);
  window->Bind(wxEVT_DESTROY, &TranslationRegistry::OnTranslatedWindowDestroyed, this);
}

void TranslationRegistry::OnTranslatedWindowDestroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  // Sent from the base window's destructor: the window is only compared.
  const wxObject* destroyed = event.GetEventObject();
  // Removes every entry that names the window, directly or through its callback, so a callback
  // goes as soon as any one of its windows goes.
  std::erase_if(m_entries, [&](const TranslationEntry& entry) {
    if (entry.window == destroyed) return true;
    if (!entry.callback) return false;
    const std::vector<wxWindow*> windows = entry.callback->GetWindows();
    return std::find(windows.begin(), windows.end(), destroyed) != windows.end();
  });
}

void TranslationRegistry::ApplyLabel(wxWindow* window, TextId id) {
  if (wxStaticText* text = AsWrappedStaticText(window)) {
    SetWrappedLabel(text, id);
  } else {
    SetLabelIfChanged(window, Text(id));
  }
}

void TranslationRegistry::SetWrappedLabel(wxStaticText* text, TextId id) {
  if (!text || text->IsBeingDeleted()) return;
  // Unbinding first also drops the previous WrappedTextId, so each text carries one size handler,
  // holding the latest id.
  text->Unbind(wxEVT_SIZE, &TranslationRegistry::OnWrappedLabelSize, this);
  const wxSize before = text->GetSize();

  // Only a text that stretches in its sizer has a width to wrap to.
  wxString label = Text(id);
  if (wxSizer* sizer = text->GetContainingSizer()) {
    wxSizerItem* item = sizer->GetItem(text, false);
    if (item && item->GetProportion() != 0) {
      // The wider of the client width and the sizer slot's width: for example, a 120-pixel client
      // in a 300-pixel slot is wrapped to 300.
      const int width = std::max(text->GetClientSize().x, item->GetRect().width);
      label = WrapTextForWindow(text, label, width, 0);
    }
  }
  SetLabelIfChanged(text, label);
  // A different line count changes the height, and only then is the surrounding layout redone.
  if (text->GetSize().y != before.y) RelayoutWindow(text);

  // Bound again only after the label is set, so size events caused by setting it do not come back
  // into this function.
  text->Bind(wxEVT_SIZE, &TranslationRegistry::OnWrappedLabelSize, this, wxID_ANY, wxID_ANY,
             new WrappedTextId(id));
}

void TranslationRegistry::OnWrappedLabelSize(wxSizeEvent& event) {
  event.Skip();
  auto* text = dynamic_cast<wxStaticText*>(event.GetEventObject());
  const auto* data = dynamic_cast<const WrappedTextId*>(event.GetEventUserData());
  if (!text || !data || text->IsBeingDeleted() || m_inWrappedResize) return;
  m_inWrappedResize = true;
  const TextId id = data->id;  // the binding, and so data, is replaced below
  SetWrappedLabel(text, id);
  // Puts back the size the event announced, which the new label may have changed.
  text->SetSize(event.GetSize());
  m_inWrappedResize = false;
}

void TranslationRegistry::SetLanguage() {
  const int language = SelectLanguage();
  if (SettingsHandlePtr settings = OpenAppSettings(); settings && settings->IsConfigOk()) {
    // The default language is stored as the absence of the key.
    if (language == GetDefaultLanguage()) {
      settings->DeleteEntry(ConfigKey(kKeyLanguage), -1, -1);
    } else {
      // Not stored, the language still holds for this run.
      (void)settings->WriteUInt(static_cast<std::uint32_t>(language), ConfigKey(kKeyLanguage), -1);
    }
    (void)settings.Release();
  }

  wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  // Freezing holds back repaints until every entry is done; Thaw after Layout lifts it.
  if (top) top->Freeze();
  std::vector<QvCcListCtrl*> touchedLists;
  // By index: a callback may register further entries while the walk runs.
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    TranslationEntry& entry = m_entries[i];
    // Entries of windows being deleted are skipped here rather than removed; the destroy handler
    // removes them.
    if (entry.window && entry.window->IsBeingDeleted()) continue;
    switch (entry.kind) {
      case TranslationKind::Label: {
        wxWindow* window = entry.window;
        ApplyLabel(window, entry.textId);
        RelayoutWindow(window);
        window->Refresh();
        break;
      }
      case TranslationKind::Callback:
        if (entry.callback && entry.callback->IsValid()) entry.callback->Invoke(*this, entry.textId);
        break;
      case TranslationKind::ListColumn: {
        auto* list = dynamic_cast<QvCcListCtrl*>(entry.window);
        // Skipped when the window is not a QvCcListCtrl or the column index lies outside all of
        // its columns.
        if (!list || entry.column < 0 || entry.column >= list->GetColumnCount(ListColumnSet::All)) break;
        list->SetColumnTitle(entry.column, Text(entry.textId));
        // Each list is collected once, so its widths are reset once, after all its titles have
        // changed.
        if (std::find(touchedLists.begin(), touchedLists.end(), list) == touchedLists.end())
          touchedLists.push_back(list);
        break;
      }
    }
  }
  for (QvCcListCtrl* list : touchedLists) list->ResetColumnWidths();
  if (m_languageApplied) m_languageApplied();
  if (top) {
    top->Layout();
    top->Thaw();
  }
}

}  // namespace corvada
