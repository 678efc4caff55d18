/*
 * Runs the network printer search dialog. The constructor loads the XRC layout, wires the controls
 * and starts a subnet search whose results arrive as EVT_PRINTER_FOUND and EVT_PRINTER_SEARCH_DONE
 * events. Found devices are copied into m_rowDevices and their addresses kept as row data, which
 * SelectedDevice, StartSearch and GetChosenDevice read back. Checking a radio button, focusing a
 * control, typing or selecting a row re-evaluates OK. OK, Cancel, the close box and Escape all go
 * through Finish, which for OK checks the device, port, plug-in and duplicates before adding the
 * printer, then stops the search and ends the modal loop.
 */
#include "app/gui/search_dialog.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

#include "app/gui/dravo_app.h"
#include "app/gui/translation_registry.h"
#include "app/headless/printer_search_model.h"
#include "common/text.h"
#include "common/text_table.h"
#include "controls/animated_button.h"
#include "controls/dialog_helpers.h"
#include "controls/label_controls.h"
#include "controls/list_ctrl.h"
#include "controls/message_box.h"
#include "controls/spin_ctrl.h"
#include "controls/text_ctrl.h"
#include "controls/word_wrap.h"
#include "engine/plugin_discovery.h"

namespace corvada {

namespace {

// Range of the port spin; kDefaultPort is its start value.
constexpr int kMinPort = 1025;
constexpr int kMaxPort = 65535;
constexpr int kDefaultPort = 9100;
// The wake timeout spin runs from 0 to 900 seconds and starts at 180.
constexpr int kMaxWakeSeconds = 900;
constexpr int kDefaultWakeSeconds = 180;
// Upper limit on the characters typed into the address field.
constexpr unsigned long kMaxAddressChars = 63;
// Frames RING_BUTTON_0 to RING_BUTTON_14 of the search button's animation.
constexpr int kRingFrames = 15;

// Function-local static, so the options set by SetPrinterSearchOptions hold for every later
// search, in this dialog and in any other.
PrinterSearchOptions& SearchOptions() {
  static PrinterSearchOptions options;
  return options;
}

wxString Text(TextId id) { return WideToWx(GetText(id)); }

template <class T>
T* Find(wxWindow* root, const char* name) {
  // Null both when no window has that name and when it is not a T, so the callers' null checks
  // cover either case.
  return dynamic_cast<T*>(FindWindowByNameRecursive(name, root));
}

bool IsKnownPrinter(const PrinterEntryList& printers, const PrinterIdentity& identity) {
  // Null entries never match.
  return std::any_of(printers.begin(), printers.end(),
                     [&](const PrinterEntryPtr& entry) { return entry && entry->GetIdentity() == identity; });
}

}  // namespace

void SetPrinterSearchOptions(PrinterSearchOptions options) { SearchOptions() = std::move(options); }
const PrinterSearchOptions& GetPrinterSearchOptions() { return SearchOptions(); }

SearchDialog::SearchDialog(wxWindow* parent, const SearchDialogApp& app)
    : CommonDialog(app.services), m_app(app) {
  // Each early return leaves m_created false, so ShowSearchDialog does not show the dialog.
  if (!parent || !app.core || !app.services || !app.translations) return;
  if (!CreateFromXrc(parent, "SearchDialog")) return;
  TranslationRegistry& texts = *m_app.translations;
  // Without plug-in libraries UpdateOkButton never enables OK.
  m_havePlugins = !FindPluginLibraries(m_app.core->GetPrinters()).empty();

  m_subnetRadio = Find<QvCcRadioButton>(this, "SEARCH_RB_SEARCHTHESUBNET");
  m_manualRadio = Find<QvCcRadioButton>(this, "SEARCH_RB_MANUALLYADDPRINTER");
  m_printerList = Find<QvCcListCtrl>(this, "SEARCH_LST_PRINTERS");
  m_searchButton = Find<AnimatedButton>(this, "SEARCH_BTN_SEARCHAGAIN");
  m_addressText = Find<QvCcTextCtrl>(this, "SEARCH_TXT_PRINTERIPADDRESS");
  m_portSpin = Find<QvCcSpinCtrl>(this, "SEARCH_SPIN_PORT");
  m_wakeSpin = Find<QvCcSpinCtrl>(this, "SEARCH_SPIN_WAKETIMEOUT");
  wxWindow* help = FindWindowByNameRecursive("SEARCH_BTN_HELP", this);
  wxWindow* ok = FindWindow(wxID_OK);
  wxWindow* cancel = FindWindow(wxID_CANCEL);
  // A control missing from the layout also leaves the dialog not created.
  if (!m_subnetRadio || !m_manualRadio || !m_printerList || !m_searchButton || !m_addressText ||
      !m_portSpin || !m_wakeSpin || !help || !ok || !cancel)
    return;

  // Skip keeps the radio button's own handling; checking it switches to subnet mode.
  m_subnetRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
    event.Skip();
    OnSubnetChosen();
  });
  texts.TranslateControl(m_subnetRadio, TextId::SEARCH_RB_SEARCHTHESUBNET);
  // Subnet search is the choice the dialog opens with.
  m_subnetRadio->SetValue(true, false);

  m_printerList->ShowCellButtonsAlways();
  m_printerList->SetSelectionMode(ListSelectionMode::Single);
  m_printerList->ShowHeader(true);
  m_ipColumn = texts.AddTranslatedColumn(m_printerList, TextId::SEARCH_LBL_PRINTERLIST_IP);
  m_nameColumn = texts.AddTranslatedColumn(m_printerList, TextId::SEARCH_LBL_PRINTERLIST_PRINTERNAME);
  m_modelColumn = texts.AddTranslatedColumn(m_printerList, TextId::SEARCH_LBL_PRINTERLIST_MODEL);
  // Addresses are sorted as numbers rather than as text.
  m_printerList->SetColumnSortMode(m_ipColumn, ListSortMode::Numeric);
  m_printerList->SortByColumn(m_ipColumn, false);
  // Focusing the list switches to subnet mode, as checking its radio button does.
  m_printerList->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    event.Skip();
    OnSubnetChosen();
  });
  m_printerList->EnableCellTooltips(true);
  m_printerList->Bind(EVT_QVCC_LIST_SELECTION_CHANGED, &SearchDialog::OnListSelection, this);

  std::vector<wxBitmap> frames;
  for (int i = 0; i < kRingFrames; ++i)
    frames.push_back(wxXmlResource::Get()->LoadBitmap(wxString::Format("RING_BUTTON_%d", i)));
  const wxString stopLabel = Text(TextId::SEARCH_BTN_SEARCHAGAIN_STOP);
  m_searchButton->SetFrames(frames, &stopLabel);
  texts.TranslateControl(m_searchButton, TextId::SEARCH_BTN_SEARCHAGAIN_START);
  m_searchButton->Bind(wxEVT_BUTTON, &SearchDialog::OnSearchAgain, this);

  m_manualRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
    event.Skip();
    OnManualChosen();
  });
  texts.TranslateControl(m_manualRadio, TextId::SEARCH_RB_MANUALLYADDPRINTER);
  // The two choices share a row: each stays on one line and the dialog is
  // made wide enough for both.
  m_subnetRadio->KeepOneLine();
  m_manualRadio->KeepOneLine();

  // Focusing or typing into the address field switches to manual mode.
  m_addressText->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    event.Skip();
    OnManualChosen();
  });
  m_addressText->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
    event.Skip();
    OnManualChosen();
  });
  m_addressText->SetMaxLength(kMaxAddressChars);

  SetHelpButton(help);
  texts.TranslateControl(help, TextId::SEARCH_BTN_HELP);
  SetHelpTopic("printersearch.htm");

  SetOkButton(ok);
  texts.TranslateControl(ok, TextId::SEARCH_BTN_OK);
  ok->Bind(wxEVT_BUTTON, &SearchDialog::OnOk, this);
  // Stays disabled until UpdateOkButton finds a valid choice.
  ok->Disable();
  texts.TranslateControl(cancel, TextId::SEARCH_BTN_CANCEL);
  cancel->Bind(wxEVT_BUTTON, &SearchDialog::OnCancel, this);
  Bind(wxEVT_CLOSE_WINDOW, &SearchDialog::OnClose, this);
  Bind(wxEVT_CHAR_HOOK, &SearchDialog::OnCharHook, this);
  // Bound once: the events of every search of this dialog come here.
  Bind(EVT_PRINTER_FOUND, &SearchDialog::OnPrinterFound, this);
  Bind(EVT_PRINTER_SEARCH_DONE, &SearchDialog::OnSearchFinished, this);

  // Collected once here and passed to StartSearch; with no supported model the port and wake
  // fields are hidden and the notes shown instead.
  m_supportedModels = CollectSupportedModels(m_app.core->GetPrinters());
  InitConnectionDetails(!m_supportedModels.empty());

  texts.TranslateControl(this, TextId::SEARCH_LBL_SEARCH);
  m_printerList->FitMinWidthToColumns();
  SetInitialSizeAtLeast(wxSize(650, 300));
  CentreOnDisplay();
  m_created = true;

  StartSearch(&m_supportedModels);
}

SearchDialog::~SearchDialog() {
  // The search posts to this window: it must end before the window does.
  if (m_searchStarted) GetPrinterSearchHolder().Stop(true);
  // Runs after the search has stopped, so no found event arrives while the rows and devices are
  // freed.
  ClearList();
}

void SearchDialog::InitConnectionDetails(bool show) {
  TranslationRegistry& texts = *m_app.translations;
  // Shows or hides a window and lays it out again.
  auto apply = [](wxWindow* window, bool shown) {
    if (!window) return;
    ShowIfChanged(window, shown);
    RelayoutWindow(window);
  };
  const std::pair<const char*, TextId> labels[] = {
      {"SEARCH_LBL_PORT", TextId::SEARCH_LBL_PORT},
      {"SEARCH_LBL_PORTUNIT", TextId::NO_TEXT},
      {"SEARCH_LBL_WAKETIMEOUT", TextId::SEARCH_LBL_WAKETIMEOUT},
      {"SEARCH_LBL_WAKETIMEOUTUNIT", TextId::SEARCH_LBL_WAKETIMEOUTUNIT},
      {"SEARCH_GRP_CONNECTIONDETAILS", TextId::SEARCH_GRP_CONNECTIONDETAILS},
  };
  for (const auto& [name, id] : labels) {
    wxWindow* label = FindWindowByNameRecursive(name, this);
    if (!label) continue;
    // NO_TEXT clears the label instead of translating it.
    if (id == TextId::NO_TEXT) {
      SetLabelIfChanged(label, wxString());
    } else {
      texts.TranslateControl(label, id);
    }
    apply(label, show);
  }
  // Ranges and values are set whether or not the fields are shown.
  m_portSpin->SetRange(kMinPort, kMaxPort);
  m_portSpin->SetValue(kDefaultPort);
  m_wakeSpin->SetRange(0, kMaxWakeSeconds);
  m_wakeSpin->SetValue(kDefaultWakeSeconds);
  apply(m_portSpin, show);
  apply(m_wakeSpin, show);

  const std::pair<const char*, TextId> notes[] = {
      {"SEARCH_LBL_NOTE_1", TextId::SEARCH_LBL_NOTE_1},
      {"SEARCH_LBL_NOTE_2", TextId::SEARCH_LBL_NOTE_2},
      {"SEARCH_LBL_NOTE_3", TextId::SEARCH_LBL_NOTE_3},
      {"SEARCH_LBL_NOTE_4", TextId::SEARCH_LBL_NOTE_4},
  };
  for (const auto& [name, id] : notes) {
    wxWindow* note = FindWindowByNameRecursive(name, this);
    if (!note) continue;
    texts.TranslateControl(note, id);
    // The notes are shown exactly when the connection details are hidden.
    apply(note, !show);
  }
}

const PrinterDevice* SearchDialog::SelectedDevice() const {
  std::vector<int> rows;
  if (!m_printerList || m_printerList->GetSelectedRows(rows) == 0) return nullptr;
  // Row data is the address of a device owned by m_rowDevices; only the first selected row is
  // read.
  return reinterpret_cast<const PrinterDevice*>(m_printerList->GetRowData(rows.front()));
}

void SearchDialog::UpdateOkButton() {
  if (!m_printerList || !m_subnetRadio || !m_manualRadio) return;
  bool enable = false;
  // Subnet mode needs a selected device with both an address and a description; manual mode
  // enables OK whenever its radio button is checked, even with an empty address, which Finish then
  // refuses.
  if (m_havePlugins) {
    if (m_subnetRadio->GetValue()) {
      const PrinterDevice* device = SelectedDevice();
      enable = device && !device->GetAddressText().empty() && !device->sysDescr.empty();
    } else {
      enable = m_manualRadio->GetValue();
    }
  }
  SetOkButtonDisabled(!enable);
}

void SearchDialog::OnSubnetChosen() {
  MoveRadioSelection(m_manualRadio, m_subnetRadio);
  UpdateOkButton();
}

void SearchDialog::OnManualChosen() {
  MoveRadioSelection(m_subnetRadio, m_manualRadio);
  UpdateOkButton();
}

void SearchDialog::OnListSelection(wxCommandEvent& event) {
  event.Skip();
  UpdateOkButton();
}

// A search held by the holder but not started by this dialog does not count.
bool SearchDialog::IsSearching() const { return m_searchStarted && GetPrinterSearchHolder().IsHeld(); }

void SearchDialog::StartSearch(const std::deque<std::u16string>* models) {
  // Nothing starts while the holder holds a search, so at most one runs at a time.
  if (!m_app.core || !m_searchButton || !m_printerList || GetPrinterSearchHolder().IsHeld()) return;
  // Search again passes null, so the supported models are collected afresh.
  m_supportedModels = models ? *models : CollectSupportedModels(m_app.core->GetPrinters());
  m_searchButton->Animate(true);
  std::deque<PrinterDevice> listed;
  // The listed devices are copied out before ClearList frees them and are handed to the new
  // search.
  for (int row = 0; row < m_printerList->GetRowCount(); ++row) {
    if (const auto* device = reinterpret_cast<const PrinterDevice*>(m_printerList->GetRowData(row)))
      listed.push_back(*device);
  }
  ClearList();
  // Held even when its thread could not start; the done event then follows at once.
  (void)GetPrinterSearchHolder().Start(this, std::move(listed), GetPrinterSearchOptions());
  m_searchStarted = true;
}

bool SearchDialog::StopSearch(bool wait) {
  if (!IsSearching() || !m_searchButton) return false;
  // Enabled again by the done event, which every search sends last.
  m_searchButton->Disable();
  GetPrinterSearchHolder().Stop(wait);
  // Without waiting, m_searchStarted stays set until the done event arrives.
  if (wait) m_searchStarted = false;
  return true;
}

void SearchDialog::OnSearchAgain(wxCommandEvent&) {
  if (IsSearching()) {
    StopSearch(false);
  } else {
    StartSearch(nullptr);
  }
}

void SearchDialog::OnSearchFinished(wxThreadEvent&) {
  // Stop(true) ends the holder's hold on this search before the flag is cleared.
  if (m_searchStarted) GetPrinterSearchHolder().Stop(true);
  m_searchStarted = false;
  if (!m_searchButton) return;
  m_searchButton->Animate(false);
  m_searchButton->Enable();
}

void SearchDialog::OnPrinterFound(PrinterFoundEvent& event) {
  // Devices without an address or a description are dropped; an empty model list accepts every
  // model, otherwise the description must be one of them.
  if (event.GetEventType() != EVT_PRINTER_FOUND || !m_printerList) return;
  const PrinterDevice& device = event.GetDevice();
  const std::string address = device.GetAddressText();
  if (address.empty() || device.sysDescr.empty()) return;
  if (!m_supportedModels.empty() && std::find(m_supportedModels.begin(), m_supportedModels.end(),
                                              Utf8ToWide(device.sysDescr)) == m_supportedModels.end())
    return;

  ListUpdateLocker lock(m_printerList);
  for (int row = 0; row < m_printerList->GetRowCount(); ++row) {
    const auto* listed = reinterpret_cast<const PrinterDevice*>(m_printerList->GetRowData(row));
    // A device already in the list is not added twice.
    if (listed && *listed == device) return;
  }
  auto copy = std::make_unique<PrinterDevice>(device);
  // The row keeps a raw pointer; the device lives on the heap, owned by m_rowDevices, so moving
  // the unique_ptr leaves that address valid.
  const int row = m_printerList->AppendRow(reinterpret_cast<std::intptr_t>(copy.get()));
  m_rowDevices.push_back(std::move(copy));
  m_printerList->SetCellText(row, m_ipColumn, wxString::FromUTF8(address));
  m_printerList->SetCellText(row, m_nameColumn, wxString::FromUTF8(device.modelName));
  m_printerList->SetCellText(row, m_modelColumn, wxString::FromUTF8(device.sysDescr));
  for (int column : {m_ipColumn, m_nameColumn, m_modelColumn}) m_printerList->SetColumnWidth(column, -1);
  // Keeps the list in the chosen sort order after the new row.
  m_printerList->Resort();
}

void SearchDialog::ClearList() {
  // Rows go before the devices they point to.
  if (m_printerList) m_printerList->DeleteAllRows();
  m_rowDevices.clear();
}

ChosenDevice SearchDialog::GetChosenDevice() {
  ChosenDevice chosen;
  if (!m_printerList || !m_subnetRadio || !m_manualRadio || !m_addressText) return chosen;
  if (m_subnetRadio->GetValue()) {
    std::vector<int> rows;
    m_printerList->GetSelectedRows(rows);
    int row = -1;
    // A single selected row, or the only row when none is selected; with any other count row stays
    // -1, and when no device comes back the manual branch is tried, which needs its radio button
    // checked.
    if (rows.size() == 1) {
      row = rows.front();
    } else if (rows.empty() && m_printerList->GetRowCount() == 1) {
      row = 0;
    }
    if (const auto* device = reinterpret_cast<const PrinterDevice*>(m_printerList->GetRowData(row))) {
      chosen.device = std::make_shared<PrinterDevice>(*device);
      chosen.text = device->GetAddressText();
      return chosen;
    }
  }
  if (m_manualRadio->GetValue()) {
    std::string text = m_addressText->GetValue().utf8_string();
    TrimNarrow(text);
    // An empty trimmed address returns with neither text nor device.
    if (text.empty()) return chosen;
    chosen.text = text;
    // A blocking exchange, as the user just asked for this printer.
    wxBusyCursor busy;
    auto device = std::make_shared<PrinterDevice>(text);
    // When identification fails, the text stays set but the device stays null, and Finish refuses
    // it.
    if (device->Identify(GetPrinterSearchOptions().snmp)) chosen.device = std::move(device);
  }
  return chosen;
}

void SearchDialog::ShowSearchError(const wxString& message, long icon) {
  MessageBoxRequest request;
  request.parent = this;
  request.message = message;
  request.style = wxOK | icon;
  ShowMessageBox(request);
}

void SearchDialog::Finish(int mode) {
  // Mode 0 is OK, 1 Cancel, 2 the close box or Escape; only mode 0 checks anything, and each
  // refusal returns with the dialog still open.
  if (mode == 0) {
    if (!m_app.core || !m_portSpin || !m_wakeSpin) return;
    const ChosenDevice chosen = GetChosenDevice();
    if (!chosen.device || chosen.text.empty() || chosen.device->sysDescr.empty()) {
      ShowSearchError(Text(TextId::MSG_LBL_ERROR_ADDNETWORKPRINTER_NOCONNECTION));
      return;
    }
    const PrinterDevice& device = *chosen.device;
    const std::u16string address = Utf8ToWide(chosen.text);
    const std::u16string atPrinter = FormatText(TextId::MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER, address);
    const int port = m_portSpin->GetValue();
    // The spin's port must be one of the ports the device reports: with the spin at 9100 and the
    // device reporting 515 alone, the invalid port message is shown.
    const auto entry = std::find_if(device.ports.begin(), device.ports.end(),
                                    [&](const PrinterPort& listed) { return listed.port == port; });
    if (entry == device.ports.end()) {
      ShowSearchError(WideToWx(atPrinter + GetText(TextId::MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER_DOT) +
                               GetText(TextId::MSG_LBL_ERROR_ADDNETWORKPRINTER_INVALIDPORT)));
      return;
    }
    PluginHandlePtr plugin = FindPluginForModel(m_app.core->GetPrinters(), device);
    if (!plugin) {
      ShowSearchError(Text(TextId::MSG_LBL_ERROR_ADDNETWORKPRINTER_NOTSUPPORTEDMODEL));
      return;
    }
    std::u16string modelName = ChooseStoredModelName(*plugin, Utf8ToWide(device.sysDescr));
    // Without a model name the address names the printer.
    const std::u16string displayName = device.modelName.empty() ? address : Utf8ToWide(device.modelName);
    const PrinterIdentity identity(displayName, address, PrinterKind::Network);
    // Checked before adding, so a duplicate gets its own message.
    if (IsKnownPrinter(m_app.core->GetPrinters(), identity)) {
      ShowSearchError(Text(TextId::MSG_LBL_ERROR_ADDNETWORKPRINTER_ALREADYEXISTS));
      return;
    }
    if (!m_app.core->AddNetworkPrinter(identity, plugin, static_cast<std::uint32_t>(port),
                                       static_cast<std::uint32_t>(m_wakeSpin->GetValue()), device.mac,
                                       std::move(modelName))) {
      // A failed add that left no such printer in the list is reported as a duplicate.
      if (!IsKnownPrinter(m_app.core->GetPrinters(), identity)) {
        ShowSearchError(Text(TextId::MSG_LBL_ERROR_ADDNETWORKPRINTER_ALREADYEXISTS));
        return;
      }
      // Added for this run, but not stored: say so rather than "already registered".
      ShowSearchError(WideToWx(atPrinter + GetText(TextId::MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER_COLON) +
                               GetText(TextId::MSG_LBL_ERROR_SAVE_PRINTERS)),
                      wxICON_ERROR);
    } else if (!entry->enabled) {
      // The printer was added on a port the device reports as disabled: a warning is shown and the
      // dialog still closes.
      ShowSearchError(WideToWx(
          atPrinter + GetText(TextId::MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER_COLON) +
          FormatText(TextId::MSG_LBL_ERROR_PRINTING_DISABLEDPORT, Utf8ToWide(std::to_string(port)))));
    }
  }
  // Waits for the search to end before the modal loop does.
  StopSearch(true);
  ReenableOwner();
  // Only OK ends with wxID_OK; Cancel, the close box and Escape end with wxID_CLOSE.
  EndModalOnCloseId(mode == 0 ? wxID_OK : wxID_CLOSE);
}

// The buttons' clicks go no further: the dialog's default handlers would end
// it with their own ids, also after a refusal.
void SearchDialog::OnOk(wxCommandEvent&) {
  // Guards against a second click while Finish runs, for instance during the message box it shows.
  if (m_finishing) return;
  m_finishing = true;
  // Stopped before any check, so after a refusal the search stays stopped until Search again.
  StopSearch(true);
  Finish(0);
  m_finishing = false;
}

void SearchDialog::OnCancel(wxCommandEvent&) { Finish(1); }

void SearchDialog::OnClose(wxCloseEvent&) { Finish(2); }

void SearchDialog::OnCharHook(wxKeyEvent& event) {
  // Escape ends the dialog through Finish and is not passed on.
  if (event.GetKeyCode() == WXK_ESCAPE) {
    Finish(2);
    return;
  }
  event.Skip();
}

void ShowSearchDialog(wxWindow* parent, const SearchDialogApp& app) {
  // Through DialogOpenScope the static flag keeps a second call from opening another dialog while
  // one is open.
  static bool open = false;
  if (!parent || !app.core || !app.services || !app.translations) return;
  DialogOpenScope scope(open);
  if (!scope.Acquired()) return;
  DialogPtr<SearchDialog> dialog(new SearchDialog(parent, app));
  // Shown only when the constructor got through every step.
  if (dialog->IsCreated()) dialog->ShowModal();
}

// Same as the overload above, with the parts that SearchDialogAppOf takes from app.
void ShowSearchDialog(wxWindow* parent, DravoApp* app) { ShowSearchDialog(parent, SearchDialogAppOf(app)); }

}  // namespace corvada
