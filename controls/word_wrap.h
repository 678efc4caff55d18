// Word wrapping in a wxDC, and the measurements the label controls need.
#pragma once

#include <wx/dc.h>
#include <wx/string.h>
#include <wx/window.h>

#include <string>
#include <string_view>

#include "controls/text_wrap.h"

namespace corvada {

// Measures with a DC in its current font. The DC must outlive the measurer.
class DcTextMeasurer final : public TextMeasurer {
 public:
  explicit DcTextMeasurer(wxDC& dc) : m_dc(dc) {}
  int TextWidth(std::u16string_view text) const override;
  int LineHeight() const override;

 private:
  wxDC& m_dc;
};

// GUI texts to and from the UTF-16 form of the wrapping core (through UTF-8).
wxString WideToWx(std::u16string_view text);
std::u16string WxToWide(const wxString& text);

// The text's width in the DC's font.
int TextWidth(wxDC& dc, const wxString& text);

// The width a check box or radio button puts in front of its text; 0 for other
// windows and for null. Measured once per process on the GUI thread.
int IndicatorWidth(wxWindow* window);

// How often part occurs in text (overlapping counted); -1 for an empty part.
int CountOccurrences(const wxString& text, const wxString& part);

// WrapText of controls/text_wrap.h in the DC's font. Without DC the text unchanged.
wxString WrapText(wxDC* dc, const wxString& text, int width, unsigned flags);

// Wraps text for window: in the window's font, to width less the window's
// IndicatorWidth. Without window the text unchanged.
wxString WrapTextForWindow(wxWindow* window, const wxString& text, int width, unsigned flags);

// Wraps a tip text to 550 pixels and at most four lines (see text_wrap.h).
// Without DC the text unchanged.
wxString WrapTextForDc(wxDC* dc, const wxString& text);

// The text with every "&" doubled, so that a label shows it and no character
// becomes a mnemonic.
wxString EscapeAmpersands(const wxString& text);

}  // namespace corvada
