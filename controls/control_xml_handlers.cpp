/*
 * Builds the library's generic bitmap button and tools scroller from XRC nodes, and makes sure the
 * library's control classes can be found by name. Each handler's CanHandle accepts a node through
 * RequestsKindOf when the class the node names resolves, by RTTI, to a kind of its control.
 * DoCreateResource then gets an object from MakeInstance, creates it from the node's parameters
 * and returns it. InsertControlXmlHandlers runs its work once, putting these two handlers and
 * three from other files ahead of the handlers the global store already holds, so they are asked
 * first for the same nodes.
 */
#include "controls/control_xml_handlers.h"

#include <wx/log.h>
#include <wx/xml/xml.h>

#include "controls/animated_button.h"
#include "controls/bitmap_button.h"
#include "controls/choice.h"
#include "controls/label_controls.h"
#include "controls/layout_panels.h"
#include "controls/list_ctrl.h"
#include "controls/notebook.h"
#include "controls/spin_ctrl.h"
#include "controls/text_ctrl.h"
#include "controls/tools_scroller.h"

namespace corvada {

wxIMPLEMENT_DYNAMIC_CLASS(QvCcBitmapButtonXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(QvCcToolsScrollerXmlHandler, wxXmlResourceHandler);

namespace {

// The class the node asks for: its subclass when it names one, else its class.
wxString RequestedClass(wxXmlNode* node) {
  const wxString subclass = node->GetAttribute("subclass");
  return subclass.empty() ? node->GetAttribute("class") : subclass;
}

// The subclass counts only under the stock XRC class name. For example, class "wxBitmapButton"
// with subclass "QvCcBitmapButton" looks up QvCcBitmapButton, while class "wxPanel" with any
// subclass looks up wxPanel and is refused. A name with no registered class info gives false.
bool RequestsKindOf(wxXmlNode* node, const wxString& baseXrcClass, const wxClassInfo* kind) {
  const wxString cls = node->GetAttribute("class");
  const wxString subclass = node->GetAttribute("subclass");
  const wxString name = (cls == baseXrcClass && !subclass.empty()) ? subclass : cls;
  const wxClassInfo* info = wxClassInfo::FindClass(name);
  return info && info->IsKindOf(kind);
}

// An object of the requested class when it is a kind of T; null otherwise.
template <typename T>
T* MakeInstance(wxObject* instance, wxXmlNode* node) {
  // XRC passes an instance when it loads into an object that already exists. That object belongs
  // to the caller, so one of another type yields null and is not deleted.
  if (instance) return dynamic_cast<T*>(instance);
  wxObject* made = wxCreateDynamicObject(RequestedClass(node));
  T* typed = dynamic_cast<T*>(made);
  // An object made by name that is not a T is deleted so it does not leak. Deleting the null that
  // an unknown name gives is harmless.
  if (!typed) delete made;
  return typed;
}

}  // namespace

QvCcBitmapButtonXmlHandler::QvCcBitmapButtonXmlHandler() {
  XRC_ADD_STYLE(wxBU_AUTODRAW);
  XRC_ADD_STYLE(wxBU_LEFT);
  XRC_ADD_STYLE(wxBU_RIGHT);
  XRC_ADD_STYLE(wxBU_TOP);
  XRC_ADD_STYLE(wxBU_BOTTOM);
  XRC_ADD_STYLE(wxBU_EXACTFIT);
  XRC_ADD_STYLE(wxBU_NOTEXT);
  AddWindowStyles();
}

bool QvCcBitmapButtonXmlHandler::CanHandle(wxXmlNode* node) {
  return RequestsKindOf(node, "wxBitmapButton", wxCLASSINFO(QvCcBitmapButton));
}

wxObject* QvCcBitmapButtonXmlHandler::DoCreateResource() {
  QvCcBitmapButton* button = MakeInstance<QvCcBitmapButton>(m_instance, m_node);
  if (!button) {
    ReportError("not a kind of QvCcBitmapButton");
    return nullptr;
  }
  // A node without a "style" gets wxBU_AUTODRAW.
  button->Create(m_parentAsWindow, GetID(), GetBitmap("bitmap", wxART_BUTTON), GetPosition(), GetSize(),
                 GetStyle("style", wxBU_AUTODRAW), wxDefaultValidator, GetName());
  // The pairs are applied in table order. When a node gives both "selected" and "pressed", the
  // pressed-state bitmap ends up as "pressed", and "current" likewise wins over "hover".
  const struct {
    const char* param;
    QvCcBitmapButton::State state;
  } bitmaps[] = {{"selected", wxAnyButton::State_Pressed}, {"pressed", wxAnyButton::State_Pressed},
                 {"focus", wxAnyButton::State_Focused},    {"disabled", wxAnyButton::State_Disabled},
                 {"hover", wxAnyButton::State_Current},    {"current", wxAnyButton::State_Current}};
  for (const auto& b : bitmaps) {
    if (HasParam(b.param)) button->SetBitmap(GetBitmap(b.param, wxART_BUTTON), b.state);
  }
  if (HasParam("label")) button->SetLabel(GetText("label"));
  SetupWindow(button);
  return button;
}

QvCcToolsScrollerXmlHandler::QvCcToolsScrollerXmlHandler() { AddWindowStyles(); }

bool QvCcToolsScrollerXmlHandler::CanHandle(wxXmlNode* node) {
  return RequestsKindOf(node, "wxScrolledWindow", wxCLASSINFO(QvCcToolsScroller));
}

wxObject* QvCcToolsScrollerXmlHandler::DoCreateResource() {
  QvCcToolsScroller* scroller = MakeInstance<QvCcToolsScroller>(m_instance, m_node);
  if (!scroller) {
    ReportError("not a kind of QvCcToolsScroller");
    return nullptr;
  }
  scroller->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle("style", wxTAB_TRAVERSAL),
                   GetName());
  SetupWindow(scroller);
  // A rate of "10,20" scrolls 10 pixels per horizontal unit and 20 per vertical one. Without the
  // parameter the scroller keeps the rate it was created with.
  if (HasParam("scrollrate")) {
    const wxSize rate = GetSize("scrollrate");
    scroller->SetScrollRate(rate.x, rate.y);
  }
  // The children are made only after the scroller exists, because it is their parent.
  CreateChildren(scroller);
  return scroller;
}

void InsertControlXmlHandlers() {
  // Repeated calls return at once, so each handler is inserted only once.
  static bool inserted = false;
  if (inserted) return;
  inserted = true;
  // XRC finds classes by name, and a class that only XRC documents name is
  // left out of a program linked with the static library unless code uses it.
  // The lookup is a call the optimiser cannot drop, so every reference stays.
  for (const wxClassInfo* info :
       {wxCLASSINFO(AnimatedButton), wxCLASSINFO(QvCcBitmapButton), wxCLASSINFO(QvCcToolsScroller),
        wxCLASSINFO(QvCcNotebook), wxCLASSINFO(QvCcMinSizePanel), wxCLASSINFO(QvCcMinHeightLikeComboBoxPanel),
        wxCLASSINFO(QvCcParentDrawnPanel), wxCLASSINFO(QvCcRadioPanel), wxCLASSINFO(QvCcChoice),
        wxCLASSINFO(QvCcSpinCtrl), wxCLASSINFO(QvCcSpinButton), wxCLASSINFO(QvCcListCtrl),
        wxCLASSINFO(QvCcCheckBox), wxCLASSINFO(QvCcRadioButton), wxCLASSINFO(QvCcStaticText),
        wxCLASSINFO(QvCcTextCtrl)}) {
    // A class missing from the name table, or registered under its name with other info, is
    // logged. The loop goes on, and the handlers are still inserted.
    if (wxClassInfo::FindClass(info->GetClassName()) != info)
      wxLogError("The control class %s is not known by name.", info->GetClassName());
  }
  wxXmlResource::Get()->InsertHandler(new QvCcBitmapButtonXmlHandler);
  wxXmlResource::Get()->InsertHandler(new QvCcToolsScrollerXmlHandler);
  wxXmlResource::Get()->InsertHandler(new QvCcSpinCtrlXmlHandler);
  wxXmlResource::Get()->InsertHandler(new QvCcChoiceXmlHandler);
  wxXmlResource::Get()->InsertHandler(new QvCcListCtrlXmlHandler);
}

}  // namespace corvada
