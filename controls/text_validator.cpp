/*
 * Converts between wxString and code-point strings, reads Unicode text from the clipboard, and
 * implements validators that check or filter a control's text against include and exclude
 * character lists. QvExtendedTextValidator holds the style bits and both lists; Validate, the char
 * handler and the paste handler all test characters against whichever lists the style enables.
 * QvIncludeCharsValidator builds its list from character sets and folds allowed typed characters
 * before they go in, and QvExcludeCharsValidator can also refuse supplementary code points.
 * GetCharClassValidator creates one shared validator per class slot, under a lock, on first use.
 */
#include "controls/text_validator.h"

#include <wx/clipbrd.h>
#include <wx/control.h>
#include <wx/textctrl.h>

#include <array>

#include "common/locks.h"
#include "controls/char_classes.h"
#include "controls/message_box.h"

namespace corvada {

// wxString holds whole code points here, which the character classes rely on.
static_assert(sizeof(wchar_t) == sizeof(char32_t));

// One char32_t per wxUniChar, so the result's length equals text.length(); the static_assert above
// makes each element a whole code point.
std::u32string ToCodePoints(const wxString& text) {
  std::u32string out;
  out.reserve(text.length());
  for (wxUniChar c : text) out.push_back(static_cast<char32_t>(c.GetValue()));
  return out;
}

// The cast reads the char32_t data as wchar_t, relying on the equal sizes asserted above.
wxString FromCodePoints(std::u32string_view text) {
  return wxString(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

wxString NormalizeInputCharacters(const wxString& text) {
  return FromCodePoints(NormalizeInputCharacters(ToCodePoints(text)));
}

// Returns false, leaving text untouched, when the clipboard cannot be opened, holds no Unicode
// text, or GetData fails.
bool ReadClipboardText(wxString& text) {
  wxClipboardLocker locker;
  if (!locker || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return false;
  wxTextDataObject data;
  if (!wxTheClipboard->GetData(data)) return false;
  text = data.GetText();
  return true;
}

// ---- QvExtendedTextValidator ----

wxIMPLEMENT_DYNAMIC_CLASS(QvExtendedTextValidator, wxValidator);

// clang-format off
wxBEGIN_EVENT_TABLE(QvExtendedTextValidator, wxValidator)
  EVT_CHAR(QvExtendedTextValidator::OnChar)
  EVT_TEXT_PASTE(wxID_ANY, QvExtendedTextValidator::OnTextPaste)
wxEND_EVENT_TABLE()
    // clang-format on

    bool QvExtendedTextValidator::Validate(wxWindow* /*parent*/) {
  // A nonzero style with neither list bit fails validation, while style 0 skips both checks below
  // and passes any text; a disabled window always passes.
  if (m_style != 0 && !(m_style & (kStyleInclude | kStyleExclude))) return false;
  wxWindow* window = GetWindow();
  if (!window) return false;
  if (!window->IsEnabled()) return true;
  wxString text;
  if (auto* textCtrl = dynamic_cast<wxTextCtrl*>(window)) {
    text = textCtrl->GetValue();
  } else if (auto* control = dynamic_cast<wxControl*>(window)) {
    text = control->GetLabelText();
  } else {
    return false;
  }
  // Each enabled list is checked on its own, so with both bits set the text must pass both.
  const bool included = !(m_style & kStyleInclude) || IsAllIncluded(text);
  return included && (!(m_style & kStyleExclude) || IsNoneExcluded(text));
}

// The base passes everything; FilterInsertion in the text control and OnTextPaste here both call
// this override point.
wxString QvExtendedTextValidator::FilterText(const wxString& text) const { return text; }

// Copies only the style and the two lists into a new QvExtendedTextValidator, which the caller
// owns.
QvExtendedTextValidator* QvExtendedTextValidator::Copy() const {
  auto* copy = new QvExtendedTextValidator;
  copy->m_style = m_style;
  copy->m_includeList = m_includeList;
  copy->m_excludeList = m_excludeList;
  return copy;
}

bool QvExtendedTextValidator::IsAllIncluded(const wxString& text) const {
  return corvada::IsAllIncluded(ToCodePoints(m_includeList), ToCodePoints(text));
}

bool QvExtendedTextValidator::IsNoneExcluded(const wxString& text) const {
  return corvada::IsNoneExcluded(ToCodePoints(m_excludeList), ToCodePoints(text));
}

// The character a key event types, or 0 for editing and special keys. The
// Unicode value decides where there is one: GTK gives characters typed through
// an input method no key code.
static wxChar TypedChar(const wxKeyEvent& event) {
  const wxChar unicode = event.GetUnicodeKey();
  if (unicode != WXK_NONE) return IsEditingKey(static_cast<char32_t>(unicode)) ? 0 : unicode;
  const int key = event.GetKeyCode();
  // Without a Unicode value, key codes 32 to 300 except 127 are taken as the character; everything
  // else counts as an editing or special key.
  return key > 31 && key != 127 && key <= 300 ? static_cast<wxChar>(key) : 0;
}

// Editing keys and a style with no list bit are never refused; otherwise the single typed
// character must pass each enabled list.
bool QvExtendedTextValidator::IsTypedCharRefused(const wxKeyEvent& event) const {
  if (!GetWindow()) return false;
  if (m_style != 0 && !(m_style & (kStyleInclude | kStyleExclude))) return false;
  const wxChar c = TypedChar(event);
  if (c == 0) return false;
  const wxString one(c);
  return ((m_style & kStyleInclude) && !IsAllIncluded(one)) ||
         ((m_style & kStyleExclude) && !IsNoneExcluded(one));
}

// True means the key was consumed (after a beep) and OnChar must not skip it; subclasses add their
// own refusals after this one.
bool QvExtendedTextValidator::HandleTypedChar(wxKeyEvent& event) {
  if (!IsTypedCharRefused(event)) return false;
  MessageBeep(0xFFFFFFFF);
  return true;
}

void QvExtendedTextValidator::OnChar(wxKeyEvent& event) {
  if (!HandleTypedChar(event)) event.Skip();
}

void QvExtendedTextValidator::OnTextPaste(wxClipboardTextEvent& event) {
  auto* textCtrl = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
  wxString clipboard;
  if (!textCtrl || !ReadClipboardText(clipboard)) {
    event.Skip();
    return;
  }
  const wxString filtered = FilterText(clipboard);
  // A password field shows nothing of what went in, so it takes a paste
  // whole or not at all.
  const bool refused = (textCtrl->GetWindowStyle() & wxTE_PASSWORD) ? filtered != clipboard
                                                                    : !clipboard.empty() && filtered.empty();
  if (refused) {
    MessageBeep(0xFFFFFFFF);
    return;
  }
  event.Skip();
}

// ---- QvIncludeCharsValidator ----

wxIMPLEMENT_DYNAMIC_CLASS(QvIncludeCharsValidator, QvExtendedTextValidator);

QvIncludeCharsValidator::QvIncludeCharsValidator(const char* set1, const char* set2, const char* set3,
                                                 const char* set4, const char* set5, const char* latin1) {
  const char* const sets[5] = {set1, set2, set3, set4, set5};
  // The style is always include-only; IncludeListFromSets merges the five sets and the latin1
  // argument into one list.
  m_style = kStyleInclude;
  m_includeList = FromCodePoints(IncludeListFromSets(sets, latin1));
}

wxString QvIncludeCharsValidator::FilterText(const wxString& text) const {
  // A style without the include bit returns text unchanged, style 0 only normalizes it, and
  // include style keeps just the listed characters.
  if (m_style != 0 && !(m_style & kStyleInclude)) return text;
  if (!(m_style & kStyleInclude)) return NormalizeInputCharacters(text);
  return FromCodePoints(FilterIncluded(ToCodePoints(m_includeList), ToCodePoints(text)));
}

bool QvIncludeCharsValidator::IsAllIncluded(const wxString& text) const {
  // Normalizing first lets a character pass when its folded form is in the list.
  return QvExtendedTextValidator::IsAllIncluded(NormalizeInputCharacters(text));
}

bool QvIncludeCharsValidator::HandleTypedChar(wxKeyEvent& event) {
  if (QvExtendedTextValidator::HandleTypedChar(event)) return true;
  // An allowed full-width or native character goes in folded, so that every
  // reader of the field sees ASCII.
  const wxChar c = TypedChar(event);
  const char32_t folded = c ? NormalizeInputCharacter(static_cast<char32_t>(c)) : 0;
  auto* textCtrl = dynamic_cast<wxTextCtrl*>(GetWindow());
  // Only a key from this validator's own text control is rewritten; WriteText inserts the folded
  // character, and returning true drops the original key.
  if (c && folded != static_cast<char32_t>(c) && textCtrl && event.GetEventObject() == textCtrl) {
    textCtrl->WriteText(FromCodePoints(std::u32string(1, folded)));
    return true;
  }
  return false;
}

// ---- QvExcludeCharsValidator ----

wxIMPLEMENT_DYNAMIC_CLASS(QvExcludeCharsValidator, QvExtendedTextValidator);

QvExcludeCharsValidator::QvExcludeCharsValidator(const wxString& forbidden, bool refuseSupplementary)
    : m_refuseSupplementary(refuseSupplementary) {
  m_style = kStyleExclude;
  m_excludeList = forbidden;
}

wxString QvExcludeCharsValidator::FilterText(const wxString& text) const {
  // FilterExcluded drops listed characters and, when m_refuseSupplementary is set, supplementary
  // ones too.
  if (!(m_style & kStyleExclude)) return text;
  return FromCodePoints(
      FilterExcluded(ToCodePoints(m_excludeList), m_refuseSupplementary, ToCodePoints(text)));
}

bool QvExcludeCharsValidator::HandleTypedChar(wxKeyEvent& event) {
  if (QvExtendedTextValidator::HandleTypedChar(event)) return true;
  // A character outside the Basic Multilingual Plane arrives here as one code
  // point, not as a surrogate pair, so it is refused (and beeps) once.
  const wxChar c = TypedChar(event);
  if (!m_refuseSupplementary || !GetWindow() || !c || !IsSupplementaryOrSurrogate(static_cast<char32_t>(c))) {
    return false;
  }
  MessageBeep(0xFFFFFFFF);
  return true;
}

// ---- Shared class validators ----

const QvExtendedTextValidator* GetCharClassValidator(int number) {
  static OnceLock lock;
  // Slot kFirstOpenCharClass serves that number, the slot after it every other
  // number without a class of its own. Never deleted: windows may still clone
  // them while the process ends.
  static std::array<QvExtendedTextValidator*, kFirstOpenCharClass + 2> validators{};
  // Numbers from 0 to kFirstOpenCharClass map to their own slot; negative numbers and larger ones
  // all map to the single slot after it.
  const std::size_t slot = number >= 0 && number <= kFirstOpenCharClass ? static_cast<std::size_t>(number)
                                                                        : kFirstOpenCharClass + 1;
  // The lock covers both the check and the creation, so each slot is filled at most once even with
  // concurrent callers.
  ScopedLock hold(lock);
  QvExtendedTextValidator*& validator = validators[slot];
  if (!validator) {
    const CharClassDefinition& d = GetCharClassDefinition(number);
    if (d.kind == CharClassKind::Include) {
      validator =
          new QvIncludeCharsValidator(d.sets[0], d.sets[1], d.sets[2], d.sets[3], d.sets[4], d.latin1);
    } else {
      validator = new QvExcludeCharsValidator(FromCodePoints(d.exclude), d.refuseSupplementary);
    }
  }
  // The pointer is shared by every caller and must not be deleted.
  return validator;
}

}  // namespace corvada
