/*
 * Connects the toolkit-free wrapping code to wxWidgets. DcTextMeasurer measures with a wxDC, and
 * the conversion helpers move text between wxString and UTF-16 by way of UTF-8. The wrap functions
 * convert text in, call the matching function of text_wrap.h and convert the result back.
 * IndicatorWidth measures the check or radio box in front of a label once per process, under a
 * lock. It caches each width in a global, so that window wrapping can subtract it from the
 * available width.
 */
#include "controls/word_wrap.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <memory>

#include "common/locks.h"
#include "common/text.h"

namespace corvada {

namespace {

// Distinct from -1, which records a failed measurement; a failure is stored once and then answered
// with the default instead of being measured again.
constexpr int kNotMeasured = -2;
constexpr int kDefaultCheckIndicator = 19;
constexpr int kDefaultRadioIndicator = 18;

OnceLock g_indicatorLock;
int g_checkIndicator = kNotMeasured;
int g_radioIndicator = kNotMeasured;

struct WindowDestroyer {
  void operator()(wxWindow* window) const { window->Destroy(); }
};
template <class T>
using TempWindow = std::unique_ptr<T, WindowDestroyer>;

// Best width of a control of kind Control labelled "." less that of a static
// text labelled ".": what the control adds in front of its text. -1 when it
// cannot be measured. The temporaries are hidden siblings of the measured
// window, because GTK controls cannot hold child windows.
template <class Control>
int MeasureIndicator(wxWindow* window, const char* name, long style) {
  // A window without a parent serves as the parent of its own temporaries.
  wxWindow* parent = window->GetParent() ? window->GetParent() : window;
  // The deleter destroys both temporaries on every return, including the failure return.
  TempWindow<Control> control(new Control);
  control->Hide();
  TempWindow<wxStaticText> text(new wxStaticText);
  text->Hide();
  if (!control->Create(parent, wxID_ANY, ".", wxDefaultPosition, wxDefaultSize, style, wxDefaultValidator,
                       name) ||
      !text->Create(parent, wxID_ANY, ".", wxDefaultPosition, wxDefaultSize, 0, "staticText")) {
    return -1;
  }
  control->SetFont(window->GetFont());
  text->SetFont(window->GetFont());
  const int width = control->GetBestSize().x - text->GetBestSize().x;
  // A difference of zero or less is treated as a failed measurement.
  return width > 0 ? width : -1;
}

// Only the failure marker -1 is replaced by the default; a measured width passes through.
int StoredOrDefault(int stored, int fallback) { return stored == -1 ? fallback : stored; }

}  // namespace

int DcTextMeasurer::TextWidth(std::u16string_view text) const { return m_dc.GetTextExtent(WideToWx(text)).x; }

int DcTextMeasurer::LineHeight() const { return m_dc.GetCharHeight(); }

wxString WideToWx(std::u16string_view text) { return wxString::FromUTF8(WideToUtf8(text)); }

std::u16string WxToWide(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return Utf8ToWide(std::string_view(utf8.data(), utf8.length()));
}

int TextWidth(wxDC& dc, const wxString& text) { return dc.GetTextExtent(text).x; }

int IndicatorWidth(wxWindow* window) {
  if (!window) return 0;
  const bool isCheck = window->IsKindOf(wxCLASSINFO(wxCheckBox));
  const bool isRadio = window->IsKindOf(wxCLASSINFO(wxRadioButton));
  if (!isCheck && !isRadio) return 0;
  // The lock covers both the test of the cached width and its measurement, so each width is
  // measured at most once.
  ScopedLock lock(g_indicatorLock);
  int width = 0;
  if (isCheck) {
    if (g_checkIndicator == kNotMeasured) g_checkIndicator = MeasureIndicator<wxCheckBox>(window, "check", 0);
    width += StoredOrDefault(g_checkIndicator, kDefaultCheckIndicator);
  }
  if (isRadio) {
    // wxRB_SINGLE keeps the temporary out of the radio group of its siblings.
    if (g_radioIndicator == kNotMeasured) {
      g_radioIndicator = MeasureIndicator<wxRadioButton>(window, "radioButton", wxRB_SINGLE);
    }
    width += StoredOrDefault(g_radioIndicator, kDefaultRadioIndicator);
  }
  return width;
}

int CountOccurrences(const wxString& text, const wxString& part) {
  return CountOccurrences(WxToWide(text), WxToWide(part));
}

wxString WrapText(wxDC* dc, const wxString& text, int width, unsigned flags) {
  if (!dc) return text;
  DcTextMeasurer measurer(*dc);
  return WideToWx(WrapText(&measurer, WxToWide(text), width, flags));
}

wxString WrapTextForWindow(wxWindow* window, const wxString& text, int width, unsigned flags) {
  if (!window) return text;
  wxClientDC dc(window);
  dc.SetFont(window->GetFont());
  // The text gets the width left beside the indicator; for a check box that uses the default of 19
  // pixels, 200 becomes 181.
  return WrapText(&dc, text, width - IndicatorWidth(window), flags & ~2u);
}

wxString WrapTextForDc(wxDC* dc, const wxString& text) {
  if (!dc) return text;
  DcTextMeasurer measurer(*dc);
  return WideToWx(WrapTextForDc(&measurer, WxToWide(text)));
}

wxString EscapeAmpersands(const wxString& text) {
  wxString escaped(text);
  // Doubling each ampersand makes a label show it literally instead of taking it as a mnemonic
  // marker: "a&b" becomes "a&&b".
  escaped.Replace("&", "&&");
  return escaped;
}

}  // namespace corvada
