// The About page of the configuration dialog: the program's about picture,
// filling the page's width. It has no controls and stores nothing.
// GUI thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

#include "controls/configuration_page.h"

class wxDC;

namespace corvada {

class AboutPanel : public ConfigurationPage {
 public:
  AboutPanel() = default;

  void Init(AppServices* app) override;

  // Draws the picture scaled to the width of size, keeping its aspect ratio,
  // and below it the picture's bottom row stretched to the bottom. An empty
  // size or a missing picture draws nothing. The scaled picture is kept for
  // the next call of the same width.
  void DrawPicture(wxDC& dc, const wxSize& size);

  const wxImage& GetLogoImage() const { return m_logoImage; }
  // For tests: another picture (the null image for none).
  void SetLogoImage(const wxImage& image);

 private:
  void OnPaint(wxPaintEvent& event);

  wxWindow* m_picturePanel = nullptr;
  wxImage m_logoImage;
  wxBitmap m_scaledBitmap;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(AboutPanel);
};

}  // namespace corvada
