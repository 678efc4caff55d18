// Validators that restrict what can be typed or pasted into a text field to an
// include list or an exclude list of characters, and check a field's whole
// text. Refused input only beeps (MessageBeep), never shows a message.
#pragma once

#include <wx/validate.h>

#include <string>
#include <string_view>

class wxKeyEvent;
class wxClipboardTextEvent;

namespace corvada {

class QvExtendedTextValidator : public wxValidator {
 public:
  // Style bits: with neither list bit a non-zero style makes Validate fail.
  static constexpr int kStyleInclude = 0x80;
  static constexpr int kStyleExclude = 0x200;

  QvExtendedTextValidator() = default;
  QvExtendedTextValidator(const QvExtendedTextValidator& other) = default;

  // Null here: only the two variants can be cloned.
  wxObject* Clone() const override { return nullptr; }
  // False for a style without a list bit; true for a disabled window; else
  // whether the value (a text control) or the label without mnemonics (any
  // other control) passes the lists. False for a window that is neither.
  bool Validate(wxWindow* parent) override;
  bool TransferToWindow() override { return true; }
  bool TransferFromWindow() override { return true; }

  // What input of text leaves in the field: here text unchanged.
  virtual wxString FilterText(const wxString& text) const;
  // A new plain validator with the same style and lists; the caller owns it.
  virtual QvExtendedTextValidator* Copy() const;
  // Every character of text is in the include list (true for an empty text).
  virtual bool IsAllIncluded(const wxString& text) const;
  // No character of text is in the exclude list.
  bool IsNoneExcluded(const wxString& text) const;

  int GetStyle() const { return m_style; }
  const wxString& GetIncludeList() const { return m_includeList; }
  const wxString& GetExcludeList() const { return m_excludeList; }

 protected:
  // Whether the typed character of event is refused by the style's lists;
  // editing keys and special keys are never refused.
  bool IsTypedCharRefused(const wxKeyEvent& event) const;
  // Consumes a refused character with a beep; true when the event was
  // consumed, false when it goes on to the window.
  virtual bool HandleTypedChar(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnTextPaste(wxClipboardTextEvent& event);

  int m_style = 0;
  wxString m_includeList;
  wxString m_excludeList;

 private:
  wxDECLARE_DYNAMIC_CLASS(QvExtendedTextValidator);
  wxDECLARE_EVENT_TABLE();
};

// Allows only the characters of its sets; full-width and native characters are
// folded to ASCII first, and a typed one that is allowed goes in folded.
class QvIncludeCharsValidator : public QvExtendedTextValidator {
 public:
  QvIncludeCharsValidator() : QvIncludeCharsValidator(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {}
  // Sets 1 to 5 are UTF-8 (ASCII) texts, latin1 Latin-1 bytes; each may be null.
  QvIncludeCharsValidator(const char* set1, const char* set2, const char* set3, const char* set4,
                          const char* set5, const char* latin1);

  wxObject* Clone() const override { return new QvIncludeCharsValidator(*this); }
  // Unchanged for a style without the include bit (other than 0); else folded
  // and, with the include bit, reduced to the allowed characters.
  wxString FilterText(const wxString& text) const override;
  // Folds text first.
  bool IsAllIncluded(const wxString& text) const override;

 private:
  bool HandleTypedChar(wxKeyEvent& event) override;

  wxDECLARE_DYNAMIC_CLASS(QvIncludeCharsValidator);
};

// Forbids the characters of its list and, when asked, characters outside the
// Basic Multilingual Plane.
class QvExcludeCharsValidator : public QvExtendedTextValidator {
 public:
  QvExcludeCharsValidator() : QvExcludeCharsValidator(wxString(), false) {}
  QvExcludeCharsValidator(const wxString& forbidden, bool refuseSupplementary);

  wxObject* Clone() const override { return new QvExcludeCharsValidator(*this); }
  // Unchanged without the exclude bit; else without the forbidden characters
  // (and supplementary ones when refused).
  wxString FilterText(const wxString& text) const override;

  bool RefusesSupplementary() const { return m_refuseSupplementary; }

 private:
  bool HandleTypedChar(wxKeyEvent& event) override;

  bool m_refuseSupplementary = false;

  wxDECLARE_DYNAMIC_CLASS(QvExcludeCharsValidator);
};

// The shared validator of a character class (see char_classes.h), made on
// first request and kept for the life of the process. Callers install it with
// SetValidator, which clones, and never delete it. Never null.
const QvExtendedTextValidator* GetCharClassValidator(int number);

// Code-point conversions between wxString and the character-class functions.
std::u32string ToCodePoints(const wxString& text);
wxString FromCodePoints(std::u32string_view text);

// The same folding as NormalizeInputCharacters, on a wxString.
wxString NormalizeInputCharacters(const wxString& text);

// The clipboard's text; false when it holds none or cannot be opened.
bool ReadClipboardText(wxString& text);

}  // namespace corvada
