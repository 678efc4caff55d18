/*
 * Paints the About page's picture. Init finds the picture panel by name, loads the logo and binds
 * painting. Each paint scales the logo to the panel's width and fills any space below with the
 * logo's last row, stretched.
 */
#include "app/gui/about_panel.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include "controls/dialog_helpers.h"
#include "controls/layout_panels.h"
#include "controls/xrc_image.h"

namespace corvada {

wxIMPLEMENT_DYNAMIC_CLASS(AboutPanel, wxPanel);

void AboutPanel::Init(AppServices* app) {
  if (!app) return;
  m_app = app;
  m_picturePanel = FindWindowByNameRecursive("ABOUT_IMG_ABOUT", this, wxCLASSINFO(QvCcParentDrawnPanel));
  SetLogoImage(LoadXrcImage("ABOUT_IMG_LOGO"));
  // With no logo or no picture panel, nothing is bound and the panel paints as usual.
  if (!m_scaledBitmap.IsOk() || !m_picturePanel) return;
  // GTK draws only while painting: the picture is painted, and nothing else
  // erases the panel.
  m_picturePanel->SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_picturePanel->Bind(wxEVT_PAINT, &AboutPanel::OnPaint, this);
}

void AboutPanel::SetLogoImage(const wxImage& image) {
  m_logoImage = image;
  m_scaledBitmap = m_logoImage.IsOk() ? wxBitmap(m_logoImage) : wxBitmap();
}

void AboutPanel::OnPaint(wxPaintEvent& event) {
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (!window) return;
  wxAutoBufferedPaintDC dc(window);
  DrawPicture(dc, window->GetClientSize());
}

void AboutPanel::DrawPicture(wxDC& dc, const wxSize& size) {
  const int w = size.GetWidth();
  const int h = size.GetHeight();
  // Not laid out yet, or minimised: a picture of no size.
  if (w <= 0 || h <= 0 || !m_logoImage.IsOk() || m_logoImage.GetWidth() <= 0) return;
  // The height scaled to the width: a 400×100 logo in a 200-wide panel gives 50, computed in long
  // long so that height times width cannot overflow int.
  const int a =
      static_cast<int>(static_cast<long long>(m_logoImage.GetHeight()) * w / m_logoImage.GetWidth());
  if (a <= 0) return;
  // The logo is scaled again only when the width, and so the height, changes.
  if (!m_scaledBitmap.IsOk() || m_scaledBitmap.GetWidth() != w || m_scaledBitmap.GetHeight() != a)
    m_scaledBitmap = wxBitmap(m_logoImage.Scale(w, a, wxIMAGE_QUALITY_HIGH));
  dc.DrawBitmap(m_scaledBitmap, 0, 0);
  if (a >= h) return;
  // The row at y = a−1 is stretched over the remaining h−a rows, e.g. 70 rows for h 120 and a 50.
  const wxBitmap bottomRow = m_scaledBitmap.GetSubBitmap(wxRect(0, a - 1, w, 1));
  const wxImage stretched = bottomRow.ConvertToImage().Scale(w, h - a);
  dc.DrawBitmap(wxBitmap(stretched), 0, a);
}

}  // namespace corvada
