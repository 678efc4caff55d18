// The window translation registry: windows hand a control and a text id to
// it instead of setting a translatable label themselves, and a language
// change applies every recorded text again, in place. Labels, callbacks of
// windows that fill their texts themselves, and list column titles are
// recorded. GUI thread only.
#pragma once

#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "common/text_table.h"

namespace corvada {

class QvCcListCtrl;
class TranslationRegistry;

enum class TranslationKind : int { Label = 0, Callback = 1, ListColumn = 2 };

// A window's own way of applying its texts. Callbacks are compared (Equals)
// so that a window registering the same one again keeps one entry.
class TranslationCallback {
 public:
  virtual ~TranslationCallback() = default;
  // Which implementation this is; callbacks of different kinds are never equal.
  virtual int Kind() const = 0;
  virtual void Invoke(TranslationRegistry& registry, TextId id) = 0;
  // The windows whose destruction ends the callback's registration.
  virtual std::vector<wxWindow*> GetWindows() const = 0;
  // Same kind, same object, same member function.
  virtual bool Equals(const TranslationCallback& other) const = 0;
  // Object and function both set.
  virtual bool IsValid() const = 0;
};

// The callback the windows use: a member function of an object. When the
// object is a window, its destruction drops the registration.
template <typename Object>
class MemberTranslationCallback final : public TranslationCallback {
 public:
  using Member = void (Object::*)(TranslationRegistry&, TextId);
  static constexpr int kKind = 3;

  MemberTranslationCallback(Object* object, Member member) : m_object(object), m_member(member) {}

  int Kind() const override { return kKind; }
  void Invoke(TranslationRegistry& registry, TextId id) override {
    if (IsValid()) (m_object->*m_member)(registry, id);
  }
  std::vector<wxWindow*> GetWindows() const override {
    if constexpr (std::is_base_of_v<wxWindow, Object>) {
      if (m_object) return {m_object};
    }
    return {};
  }
  bool Equals(const TranslationCallback& other) const override {
    if (other.Kind() != kKind) return false;
    const auto* same = dynamic_cast<const MemberTranslationCallback*>(&other);
    return same && same->m_object == m_object && same->m_member == m_member;
  }
  bool IsValid() const override { return m_object != nullptr && m_member != nullptr; }

 private:
  Object* m_object;
  Member m_member;
};

template <typename Object>
std::unique_ptr<TranslationCallback> MakeTranslationCallback(
    Object* object, typename MemberTranslationCallback<Object>::Member member) {
  return std::make_unique<MemberTranslationCallback<Object>>(object, member);
}

// One record of the registry.
struct TranslationEntry {
  TranslationKind kind = TranslationKind::Label;
  wxWindow* window = nullptr;                     // Label and ListColumn
  int column = -1;                                // ListColumn
  std::unique_ptr<TranslationCallback> callback;  // Callback
  TextId textId{};
};

class TranslationRegistry : public wxEvtHandler {
 public:
  // languageApplied runs after a language change has been applied to every
  // entry, before the top window is laid out (the application updates its tray
  // there).
  explicit TranslationRegistry(std::function<void()> languageApplied = {});
  ~TranslationRegistry() override;
  TranslationRegistry(const TranslationRegistry&) = delete;
  TranslationRegistry& operator=(const TranslationRegistry&) = delete;

  // Sets the control's label to the text of id and registers it; returns the
  // window (null for null). A plain static text (none of wxST_NO_AUTORESIZE,
  // wxALIGN_CENTRE_HORIZONTAL, wxALIGN_RIGHT, wxALIGN_CENTRE_VERTICAL) gets a
  // wrapped label (SetWrappedLabel).
  wxWindow* TranslateControl(wxWindow* window, TextId id);
  // Registers a valid callback, runs it now when callNow is set, and returns
  // the text of id; an empty text and nothing registered for a missing or
  // invalid callback.
  wxString TranslateByCallback(std::unique_ptr<TranslationCallback> callback, bool callNow, TextId id);
  // Appends a column titled with the text of id and registers it; its index,
  // or -1 without list.
  int AddTranslatedColumn(QvCcListCtrl* list, TextId id);
  // Applies the language selected now (SelectLanguage) to every entry after
  // storing it as General/Language (removed for the default language;
  // nothing is stored when the store cannot be opened).
  void SetLanguage();
  // Adds an entry, or updates the one with the same kind, window, column and
  // callback. An entry without its window, column or valid callback, or whose
  // window is being deleted, is ignored.
  void RegisterTranslation(TranslationEntry entry);
  // The text of id, word-wrapped to the control's width when the control
  // stretches in its sizer, and wrapped again whenever it is resized.
  void SetWrappedLabel(wxStaticText* text, TextId id);

  const std::vector<TranslationEntry>& GetEntries() const { return m_entries; }

 private:
  // RegisterTranslation; the entry that holds the slot now, or null when
  // nothing was registered.
  TranslationEntry* Register(TranslationEntry entry);
  void OnTranslatedWindowDestroyed(wxWindowDestroyEvent& event);
  void OnWrappedLabelSize(wxSizeEvent& event);
  void WatchDestruction(wxWindow* window);
  // Sets the label as TranslateControl does, without registering.
  void ApplyLabel(wxWindow* window, TextId id);

  std::vector<TranslationEntry> m_entries;
  std::function<void()> m_languageApplied;
  // Setting the size inside a size event sends another one under GTK.
  bool m_inWrappedResize = false;
};

}  // namespace corvada
