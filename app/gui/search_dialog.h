// The printer search dialog: adds a network printer that a subnet search
// found or whose name or address the user typed, after identifying it over
// SNMP and checking its port, its plug-in and that it is not known yet.
// GUI thread only.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/dialog_app.h"
#include "controls/common_dialog.h"
#include "engine/snmp_search.h"

namespace corvada {

class AnimatedButton;
class DravoApp;
class DravoAppCore;
class PrinterFoundEvent;
class QvCcListCtrl;
class QvCcRadioButton;
class QvCcSpinCtrl;
class QvCcTextCtrl;
class TranslationRegistry;

// What the dialog needs of the application object.
using SearchDialogApp = DialogApp;
inline SearchDialogApp SearchDialogAppOf(DravoApp* app) { return DialogAppOf(app); }

// Where the dialog searches and how it talks SNMP. The default is this
// machine's own broadcast addresses and the printers' standard ports; tests
// point it at private agents so that nothing is broadcast onto a network.
void SetPrinterSearchOptions(PrinterSearchOptions options);
const PrinterSearchOptions& GetPrinterSearchOptions();

// The printer the user chose: the address as listed or typed, and the device
// when it is identified (null otherwise).
struct ChosenDevice {
  std::string text;
  std::shared_ptr<PrinterDevice> device;
};

class SearchDialog : public CommonDialog {
 public:
  // Builds the dialog and starts the search; IsCreated() says whether the
  // window exists with every control. Nothing is built without parent or a
  // complete app.
  SearchDialog(wxWindow* parent, const SearchDialogApp& app);
  // Stops a running search and waits for it, however the dialog ends.
  ~SearchDialog() override;

  ChosenDevice GetChosenDevice();
  void UpdateOkButton();
  // Shows the connection details (true) or, in their place, the notes that
  // no printer plug-in is installed.
  void InitConnectionDetails(bool show);
  // Starts a search unless one runs; the models accepted are models, or the
  // supported models now when null.
  void StartSearch(const std::deque<std::u16string>* models);
  // Asks a running search to stop (with wait: and waits for it); false when
  // none runs.
  bool StopSearch(bool wait);
  void ClearList();
  // 0 OK (checks, adds, ends with wxID_OK), 1 Cancel, 2 close box or Esc
  // (end with wxID_CLOSE).
  void Finish(int mode);

 private:
  void OnSubnetChosen();
  void OnManualChosen();
  void OnListSelection(wxCommandEvent& event);
  void OnSearchAgain(wxCommandEvent& event);
  void OnOk(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnPrinterFound(PrinterFoundEvent& event);
  void OnSearchFinished(wxThreadEvent& event);

  void ShowSearchError(const wxString& message, long icon = wxICON_WARNING);
  bool IsSearching() const;
  // The device of the first selected row, else null.
  const PrinterDevice* SelectedDevice() const;

  SearchDialogApp m_app;
  QvCcRadioButton* m_subnetRadio = nullptr;
  QvCcRadioButton* m_manualRadio = nullptr;
  QvCcSpinCtrl* m_portSpin = nullptr;
  QvCcSpinCtrl* m_wakeSpin = nullptr;
  AnimatedButton* m_searchButton = nullptr;
  QvCcTextCtrl* m_addressText = nullptr;
  QvCcListCtrl* m_printerList = nullptr;
  int m_ipColumn = -1;
  int m_nameColumn = -1;
  int m_modelColumn = -1;
  bool m_havePlugins = false;
  std::deque<std::u16string> m_supportedModels;
  bool m_finishing = false;
  // Whether this dialog started the search the process-wide holder holds.
  bool m_searchStarted = false;
  // The devices the rows point to (row data), owned here.
  std::vector<std::unique_ptr<PrinterDevice>> m_rowDevices;
};

// Opens the search dialog modally unless one is open already or parent or
// app is missing. The caller refreshes its printer list afterwards.
void ShowSearchDialog(wxWindow* parent, DravoApp* app);
void ShowSearchDialog(wxWindow* parent, const SearchDialogApp& app);

}  // namespace corvada
