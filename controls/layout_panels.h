// Small panels for XRC layouts: a panel with a minimum size of its own that
// hides itself while none of its children is shown, one whose minimum height
// is a combo box's, and two plain panels kept for the class names the XRC
// documents use.
#pragma once

#include <wx/panel.h>

namespace corvada {

// Queued to a QvCcMinSizePanel when a child was added, removed, shown or
// hidden; the event object is the child shown or hidden, else null.
wxDECLARE_EVENT(EVT_QVCC_MINSIZE_CHILD_CHANGED, wxCommandEvent);

class QvCcMinSizePanel : public wxPanel {
 public:
  QvCcMinSizePanel() = default;
  QvCcMinSizePanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                   const wxString& name = wxASCII_STR(wxPanelNameStr))
      : wxPanel(parent, id, pos, size, style, name) {}

  void AddChild(wxWindowBase* child) override;
  void RemoveChild(wxWindowBase* child) override;

  // The best size is raised to these; -1 is none (values below become -1).
  void SetMinSizeOverride(const wxSize& size);
  virtual int GetMinWidthOverride() const { return m_minWidth; }
  virtual int GetMinHeightOverride() const { return m_minHeight; }

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void OnChildShow(wxShowEvent& event);
  void OnChildChanged(wxCommandEvent& event);
  void NotifyChildChanged(wxWindow* child);

  int m_minWidth = -1;
  int m_minHeight = -1;

  wxDECLARE_DYNAMIC_CLASS(QvCcMinSizePanel);
  wxDECLARE_EVENT_TABLE();
};

// Its minimum height is that of a combo box, so rows of mixed controls line up.
class QvCcMinHeightLikeComboBoxPanel : public QvCcMinSizePanel {
 public:
  QvCcMinHeightLikeComboBoxPanel() = default;
  QvCcMinHeightLikeComboBoxPanel(wxWindow* parent, wxWindowID id = wxID_ANY,
                                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                 long style = wxTAB_TRAVERSAL,
                                 const wxString& name = wxASCII_STR(wxPanelNameStr))
      : QvCcMinSizePanel(parent, id, pos, size, style, name) {}

  // A combo box's height, measured once per process.
  int GetMinHeightOverride() const override;

 private:
  wxDECLARE_DYNAMIC_CLASS(QvCcMinHeightLikeComboBoxPanel);
};

// A plain panel that pages painting their own content find by name and class.
class QvCcParentDrawnPanel : public wxPanel {
 public:
  using wxPanel::wxPanel;

 private:
  wxDECLARE_DYNAMIC_CLASS(QvCcParentDrawnPanel);
};

// A plain panel; the class name is kept for XRC documents.
class QvCcRadioPanel : public wxPanel {
 public:
  using wxPanel::wxPanel;

 private:
  wxDECLARE_DYNAMIC_CLASS(QvCcRadioPanel);
};

}  // namespace corvada
