// QvCcSpinCtrl: a numeric field with up/down arrows whose integer value may be
// shown as a decimal number (value / display denominator). The arithmetic is
// SpinModel (controls/spin_model.h); this is the window: a text field limited
// to digits, "-", "." and ",", and a narrow arrow pair of our own (the GTK spin
// button is a wide "- +" pair with no room in the field widths of the dialogs).
#pragma once

#include <wx/panel.h>
#include <wx/spinbutt.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <cstdint>

#include "controls/spin_model.h"
#include "controls/text_ctrl.h"

namespace corvada {

// Sent by the spin control when its value changed or was confirmed: id = the
// control's id, integer = the value.
wxDECLARE_EVENT(EVT_QVCC_SPINCTRL_CHANGED, wxCommandEvent);
// Sent by the arrow button at the start and the end of a step: id = the
// button's id, integer = the value.
wxDECLARE_EVENT(EVT_QVCC_SPIN_STEPPED, wxCommandEvent);

class QvCcSpinCtrl;

// Two stacked arrows with the interface of wxSpinButton: a position in a
// range, wxEVT_SPIN_UP / wxEVT_SPIN_DOWN (which a handler may veto) and then
// wxEVT_SPIN for every click, held clicks repeating. It never takes the focus.
// Inside a spin control it hands presses and wheel turns to its owner.
class QvCcSpinButton : public wxSpinButtonBase {
 public:
  QvCcSpinButton() = default;
  QvCcSpinButton(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxSP_VERTICAL,
                 const wxString& name = wxASCII_STR("wxSpinButton")) {
    Create(parent, id, pos, size, style, name);
  }

  bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxSP_VERTICAL,
              const wxString& name = wxASCII_STR("wxSpinButton"));

  int GetValue() const override { return m_value; }
  // Clamped to the range.
  void SetValue(int value) override;
  // Keeps the position inside the new range.
  void SetRange(int minValue, int maxValue) override;

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // One click of an arrow (+1 up, -1 down), as a press of the mouse makes it.
  // Nothing while disabled.
  void Click(int direction);

  // The spin control the button works for; null for a button on its own.
  void SetOwner(QvCcSpinCtrl* owner) { m_owner = owner; }
  QvCcSpinCtrl* GetOwner() const { return m_owner; }

  // The arrow a press at y falls on: +1 for the upper half, -1 for the lower.
  int ArrowAt(int y) const { return y < GetClientSize().y / 2 ? 1 : -1; }
  // The arrow being held, 0 for none.
  int GetPressedArrow() const { return m_pressed; }

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnRepeat(wxTimerEvent& event);
  void Release();

  int m_value = 0;
  int m_pressed = 0;
  wxTimer m_repeat;
  QvCcSpinCtrl* m_owner = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(QvCcSpinButton);
  wxDECLARE_EVENT_TABLE();
};

// The spin control's text field: arrow and page keys step, Ctrl+Home and
// Ctrl+End go to the ends, Enter and focus loss confirm the typed value.
class QvCcSpinText : public QvCcTextCtrl {
 public:
  // Created at once on owner, named "text".
  explicit QvCcSpinText(QvCcSpinCtrl* owner);

  QvCcSpinCtrl* GetOwner() const { return m_owner; }
  QvCcSpinButton* GetButton() const { return m_button; }
  void SetButton(QvCcSpinButton* button) { m_button = button; }

 private:
  void OnKeyDown(wxKeyEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);

  QvCcSpinCtrl* m_owner;
  QvCcSpinButton* m_button = nullptr;

  wxDECLARE_EVENT_TABLE();
};

class QvCcSpinCtrl : public wxPanel, private SpinModel::Host {
 public:
  QvCcSpinCtrl() = default;
  QvCcSpinCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, const wxString& name = wxASCII_STR("QvCcSpinCtrl")) {
    Create(parent, id, pos, size, name);
  }

  // The panel with the text field and the arrows; its size is the given width
  // (80 for -1) and the text field's height. False when a window could not be made.
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, const wxString& name = wxASCII_STR("QvCcSpinCtrl"));

  // Moves to value (clamped to the range) and rewrites the text; with notify,
  // sends EVT_QVCC_SPINCTRL_CHANGED.
  virtual void SetValue(int value, bool notify);
  virtual void SetValue(int value) { SetValue(value, false); }
  // The range in value units, in either order; 0..0 becomes 0..1.
  virtual void SetRange(int a, int b);
  virtual int GetMin() const;
  virtual int GetMax() const;
  // displayDenominator: shown number = value / it; fallback (in shown units):
  // the value of a text without digits; up/down divisions: clicks per shown
  // unit (0 counts as 1); minDecimals, maxDecimals (-1 = as the denominator
  // needs); extra is only kept.
  virtual void SetParameters(unsigned displayDenominator, int fallback, unsigned upDivisions,
                             unsigned downDivisions, int minDecimals, int maxDecimals, void* extra);
  // The same seven values; any output may be null.
  virtual void GetParameters(unsigned* displayDenominator, int* fallback, unsigned* upDivisions,
                             unsigned* downDivisions, int* minDecimals, int* maxDecimals, void** extra) const;
  virtual int GetValue() const;

  bool Show(bool show = true) override;
  bool Enable(bool enable = true) override;

  QvCcSpinText* GetText() const { return m_text; }
  QvCcSpinButton* GetButton() const { return m_button; }
  const SpinModel& GetModel() const { return m_model; }

  // Input handed over by the text field and the arrows.
  void StepBy(int64_t clicks) { m_model.Step(clicks); }
  // Takes the typed value; true when that changed the value.
  bool ConfirmText();
  // A wheel turn over the arrows or the text.
  void WheelTurned(int rotation);
  // A left press on the arrows; true when it was used up here.
  bool ArrowPressed();

 protected:
  wxSize DoGetBestSize() const override;

 private:
  // Never narrower than the widest value of the range needs, whatever the
  // resolution the fonts are drawn at.
  void FitWidestValue();

  std::string ReadText() const override;
  void WriteText(const std::string& text) override;
  void Changed(int32_t value) override;
  void Stepped(int32_t value) override;
  void ButtonStateChanged(int32_t min, int32_t max, int32_t position) override;

  void OnButtonSpin(wxSpinEvent& event);

  SpinModel m_model{*this};
  QvCcSpinText* m_text = nullptr;
  QvCcSpinButton* m_button = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(QvCcSpinCtrl);
};

// Creates QvCcSpinCtrl for XRC objects of that class: parent, id, "pos",
// "size", name and the standard window settings.
class QvCcSpinCtrlXmlHandler : public wxXmlResourceHandler {
 public:
  QvCcSpinCtrlXmlHandler();
  wxObject* DoCreateResource() override;
  bool CanHandle(wxXmlNode* node) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(QvCcSpinCtrlXmlHandler);
};

}  // namespace corvada
