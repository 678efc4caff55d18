// QvCcChoice: the control library's drop-down list. Items carry a record
// (ChoiceItemData: key, name, description) and can be hidden (taken out of the
// list, remembered with their state) or disabled (drawn grey, never selected).
// Built on the generic owner-drawn combo, since a native GTK choice cannot be
// owner-drawn: the list is drawn here, widened to its widest item, shows the
// highlighted item's description as its tooltip, and the keyboard skips
// disabled items. Every end of the open list is reported through
// EVT_QVCC_CHOICE_SELECTION_END.
#pragma once

#include <wx/clntdata.h>
#include <wx/odcombo.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvada {

// The codes EVT_QVCC_CHOICE_SELECTION_END carries as its integer. A pick sends
// kChoiceSelEndOk, then wxEVT_CHOICE, then kChoiceCloseUp; a cancel sends
// kChoiceSelEndCancel, then kChoiceCloseUp; a pick of a disabled item sends
// kChoiceCloseUp in place of kChoiceSelEndOk and no wxEVT_CHOICE. Opening the
// list sends kChoiceDropDown.
enum QvCcChoiceNotification {
  kChoiceDropDown = 7,
  kChoiceCloseUp = 8,
  kChoiceSelEndOk = 9,
  kChoiceSelEndCancel = 10,
};

// id = the choice's id, event object = the choice, integer = the code.
wxDECLARE_EVENT(EVT_QVCC_CHOICE_SELECTION_END, wxCommandEvent);

// The record of one item, owned by the choice.
class ChoiceItemData : public wxClientData {
 public:
  enum Kind { kUnset = 0, kWithValue = 1, kWithName = 2 };

  std::string name;  // UTF-8
  int value = 0;
  int key = -1;
  wxString description;
  int extra = 0;
  int kind = kUnset;
};

// New records; the caller hands them to the choice with Append or Insert.
ChoiceItemData* NewChoiceItem(int key, const std::string& name, const wxString& description);
ChoiceItemData* NewChoiceItem(int key, int value, const wxString& description);
ChoiceItemData* NewChoiceItem(int key, int value, int extra, const wxString& description);

// Rows a page key moves over with the list closed.
inline constexpr int kChoicePageRows = 30;

// Where a navigation key moves the selection of a closed list of count items
// (selection -1 for none): End, Home, Down and Right search past disabled
// items towards the end, Up, Left and Page Up towards the start; a target that
// stays disabled moves back towards the selection. The selection itself when
// nothing better is found; nothing for a key that does not navigate or an
// empty list.
std::optional<int> ChoiceKeyTarget(int keyCode, int selection, int count, int pageRows,
                                   const std::function<bool(int)>& isDisabled);

// Width of the open list: the control's width, or the widest item plus the
// scroll bar's width when the list scrolls, whichever is larger.
int ChoiceDropDownWidth(int controlWidth, int widestItem, bool scrolls, int scrollBarWidth);

class QvCcChoicePopup;

class QvCcChoice : public wxOwnerDrawnComboBox {
 public:
  QvCcChoice() = default;
  QvCcChoice(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, const wxArrayString& choices = wxArrayString(),
             long style = 0, const wxValidator& validator = wxDefaultValidator,
             const wxString& name = wxASCII_STR("QvCcChoice")) {
    Create(parent, id, pos, size, choices, style, validator, name);
  }
  ~QvCcChoice() override;

  // Always read-only. False when the window could not be made.
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, const wxArrayString& choices = wxArrayString(),
              long style = 0, const wxValidator& validator = wxDefaultValidator,
              const wxString& name = wxASCII_STR("QvCcChoice"));

  // Also applied to the tied window.
  bool Show(bool show = true) override;
  bool Enable(bool enable = true) override;

  using wxOwnerDrawnComboBox::SetSelection;
  // Without notification.
  void SetSelection(int index) override { SetSelectionNotify(index, false); }
  // Selects index (-1 for none) when it differs from the selection; with
  // notify, sends wxEVT_CHOICE even when it did not change.
  virtual void SetSelectionNotify(int index, bool notify);

  // Deletes the item and forgets its disabled and hidden state.
  virtual void DeleteItem(int index);
  // Empties the list, the hidden items and the disabled keys.
  virtual void ClearAll();
  // True when the state changed; a hidden item keeps its state for later.
  virtual bool EnableItem(int key);
  virtual bool DisableItem(int key);
  // Puts a hidden item back before the first item with a key not below its
  // own, with its text, record and disabled state. False unless hidden.
  virtual bool ShowItem(int key);
  // Takes the item at index (found by key for -1) out of the list and keeps
  // it. False when there is no such item or its record has another key.
  virtual bool HideItem(int key, int index);
  virtual bool HideItem(int key) { return HideItem(key, -1); }
  virtual bool IsItemHidden(int key) const { return m_hidden.count(key) != 0; }
  virtual bool IsItemDisabled(int key) const;
  // -1 for a null name, an empty list or no match.
  virtual int IndexOfName(const char* name) const;
  // -1 for a hidden or missing key.
  virtual int IndexOfKey(int key) const;
  // window (may be null) is enabled and shown like the choice from now on.
  virtual void SetTiedWindow(wxWindow* window);

  bool HasStringData(int index) const { return GetItemData(index) != nullptr; }
  // The record's name, empty without one.
  std::string GetStringData(int index) const;
  // The record's key, -1 without one.
  int GetItemKey(int index) const;
  // The record of index; null when it has none or index is outside the list.
  ChoiceItemData* GetItemData(int index) const;
  // Widest item text plus two character widths, in pixels.
  int GetWidestWidth() const { return m_widest; }
  wxWindow* GetTiedWindow() const { return m_tied; }

  // The open list and its highlighted row (-1 when closed or none).
  QvCcChoicePopup* GetListPopup() const { return m_popup; }
  int GetListHighlight() const;
  void SetListHighlight(int row);
  // Closes the open list as a pick of its highlighted row, as Enter does.
  void PickListHighlight();
  // The list closed with a pick whose notifications have not been sent yet.
  bool IsPickPending() const { return m_pickPending; }

  // Opens the list (sending kChoiceDropDown first).
  void ShowPopup() override;

  // The open list is a window of its own, not a part of the field: were it
  // counted, the field would hand its focus on to children it does not show
  // and could no longer be focused once the list had opened.
  bool IsClientAreaChild(const wxWindow* child) const override {
    return !child->IsTopLevel() && wxOwnerDrawnComboBox::IsClientAreaChild(child);
  }

 protected:
  wxSize DoGetBestSize() const override;
  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  wxCoord OnMeasureItem(size_t item) const override;
  wxCoord OnMeasureItemWidth(size_t item) const override;
  int DoInsertItems(const wxArrayStringsAdapter& items, unsigned int pos, void** clientData,
                    wxClientDataType type) override;
  void DoDeleteOneItem(unsigned int n) override;
  void DoClear() override;

 private:
  friend class QvCcChoicePopup;

  struct HiddenItem {
    wxString text;
    std::unique_ptr<wxClientData> record;
    bool disabled = false;
  };

  // The open list closed: with picked, row was chosen; else it was cancelled.
  void ListClosed(bool picked, int row);
  void FinishList(bool picked, int row);
  void SendNotification(int code);
  void ShowListTooltip(int row);
  int TextWidth(const wxString& text) const;
  void RecomputeWidest();
  bool IsRowDisabled(int row) const;

  void OnKeyDown(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);

  int m_widest = 0;
  int m_previousSelection = -1;
  bool m_pickPending = false;
  wxWeakRef<wxWindow> m_tied;
  std::map<int, HiddenItem> m_hidden;
  std::vector<int> m_disabledKeys;
  QvCcChoicePopup* m_popup = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(QvCcChoice);
};

// The list of the choice: picks and cancels go to the choice, and moving over
// the rows only highlights them.
class QvCcChoicePopup : public wxVListBoxComboPopup {
 public:
  explicit QvCcChoicePopup(QvCcChoice* choice) : m_choice(choice) {}

  bool Create(wxWindow* parent) override;
  void OnPopup() override;
  void OnDismiss() override;
  // Keeps the selected row when another row has the same text.
  void SetStringValue(const wxString& value) override;
  wxSize GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) override;

  int GetHighlight() const { return wxVListBox::GetSelection(); }
  void SetHighlight(int row);
  // Closes the list as a pick of the highlighted row.
  void Pick();
  // The choice is going: a later close reports to nobody.
  void Detach() { m_choice = nullptr; }

 private:
  void OnKeyDown(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnListBox(wxCommandEvent& event);

  QvCcChoice* m_choice;
  bool m_picking = false;
  int m_tipRow = -2;
};

// Creates QvCcChoice for XRC objects of that class: style, size, pos, the
// "content" items, "selection" and the standard window settings.
class QvCcChoiceXmlHandler : public wxXmlResourceHandler {
 public:
  QvCcChoiceXmlHandler();
  wxObject* DoCreateResource() override;
  bool CanHandle(wxXmlNode* node) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(QvCcChoiceXmlHandler);
};

}  // namespace corvada
