/*
 * The program's main window: a frame built from the XRC panel "MainDialog" with a printers list
 * and a files list, whose texts, caption boxes and buttons follow the host's translation registry.
 * The printers list holds each printer as a row, with its named settings as two-line rows right
 * after it that an expander in the indent column shows or hides. RefreshPrinters rebuilds those
 * rows from the app core and restores expansion, selection and the current row by identity. A
 * change that arrives during a rename, a plug-in dialog or a print run waits in
 * m_printersChangePending until OnBusyEnded. Each files row owns a heap FileEntry that is deleted
 * when the row goes. UpdateButtons and UpdatePrintButtons enable the commands from the two
 * selections, and UpdateMinSize recomputes the minimum size each time the language changes.
 */
#include "app/gui/main_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/taskbar.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include "app/gui/configuration_dialog.h"
#include "app/gui/dravo_app_core.h"
#include "app/gui/job_log_dialog.h"
#include "app/gui/search_dialog.h"
#include "app/gui/shell_helpers.h"
#include "app/gui/translation_registry.h"
#include "common/text.h"
#include "controls/app_services.h"
#include "controls/bitmap_button.h"
#include "controls/dialog_helpers.h"
#include "controls/help_topics.h"
#include "controls/list_events.h"
#include "controls/message_box.h"
#include "controls/text_ctrl.h"
#include "controls/word_wrap.h"
#include "engine/config_persistence.h"
#include "engine/local_printers.h"
#include "platform/gui/help.h"

namespace corvada {

// Handled by OnRefreshRequest, which reconciles the printers with the system and rebuilds the rows
// only when something changed.
wxDEFINE_EVENT(EVT_MAIN_REFRESH_PRINTERS, wxCommandEvent);

namespace {

// Used both as the frame's title and as the caption of the exit question.
constexpr const char* kCaption = "Corvada Hot Folder";

// One button of the XRC panel: name is its window name, text its translation id, and bitmap
// demands a QvCcBitmapButton that joins its neighbours; Create fails when such a button has
// another class.
struct ButtonSpec {
  const char* name;
  TextId text;
  bool bitmap;
};

// Every button of the window, with the text it shows.
constexpr ButtonSpec kButtons[] = {
    {"MAIN_BTN_ADD", TextId::MAIN_BTN_ADD, true},
    {"MAIN_BTN_REMOVE", TextId::MAIN_BTN_REMOVE, true},
    {"MAIN_BTN_EDIT", TextId::MAIN_BTN_EDIT, true},
    {"MAIN_BTN_NEW", TextId::MAIN_BTN_NEW, true},
    {"MAIN_BTN_DELETE", TextId::MAIN_BTN_DELETE, true},
    {"MAIN_BTN_CREATELINK", TextId::MAIN_BTN_CREATELINK, true},
    {"MAIN_BTN_EDITPRINT", TextId::MAIN_BTN_EDITPRINT, false},
    {"MAIN_BTN_PRINT", TextId::MAIN_BTN_PRINT, false},
    {"MAIN_BTN_LOG", TextId::MAIN_BTN_LOG, false},
    {"MAIN_BTN_WATCH", TextId::MAIN_BTN_WATCH, false},
    {"MAIN_BTN_SEARCH", TextId::MAIN_BTN_SEARCH, false},
    {"MAIN_BTN_CONFIGURE", TextId::MAIN_BTN_CONFIGURE, false},
    {"MAIN_BTN_HELP", TextId::MAIN_BTN_HELP, false},
    {"MAIN_BTN_EXIT", TextId::MAIN_BTN_EXIT, false},
};

// A line break in a name would push the feature line out of its place.
wxString OneLine(const std::u16string& text) {
  // Both break characters become spaces, so a name holding "A\r\nB" shows as "A  B" with two
  // spaces.
  std::u16string line = text;
  std::replace(line.begin(), line.end(), u'\n', u' ');
  std::replace(line.begin(), line.end(), u'\r', u' ');
  return WideToWx(line);
}

// The list as FitColumnWidths sees it.
class ListColumns : public ColumnFitTarget {
 public:
  explicit ListColumns(QvCcListCtrl& list) : m_list(list) {}
  int GetRowCount() const override { return m_list.GetRowCount(); }
  int GetColumnCount() const override { return m_list.GetColumnCount(); }
  // A hidden column counts as zero wide, so the fitting gives its room to the shown columns.
  int GetShownWidth(int column) const override {
    return m_list.IsColumnShown(column) ? m_list.GetColumnWidth(column) : 0;
  }
  void SetColumnWidth(int column, int width) override { m_list.SetColumnWidth(column, width); }
  int GetClientWidth() const override { return m_list.GetClientSize().GetWidth(); }

 private:
  QvCcListCtrl& m_list;
};

// What both lists share: no header, rows as wide as the list, lines between rows only.
void SetUpList(QvCcListCtrl& list, ListSelectionMode mode) {
  list.ShowCellButtonsAlways();
  list.SetSelectionMode(mode);
  list.ShowHeader(false);
  list.ExtendRowsToFullWidth();
  list.SetGridLines(2);
  list.DisableHeaderSorting();
  list.ShowFocusFrame(true);
}

// Buttons are left out of focus tracking, so that once a button has opened a window the focus goes
// back to the control the keys last used.
bool IsButton(const wxWindow* window) {
  return dynamic_cast<const wxAnyButton*>(window) || dynamic_cast<const QvCcBitmapButton*>(window);
}

}  // namespace

// The locker holds back drawing until every width is set. With remember true the fitted widths are
// stored in remembered, which the callers do after rows change; size events pass false.
void FitListColumns(QvCcListCtrl* list, const std::set<int>& fixed, ColumnWidthMap& remembered,
                    bool remember) {
  if (!list) return;
  QvCcListCtrlUpdateLocker lock(list);
  ListColumns columns(*list);
  FitColumnWidths(columns, fixed, remembered, remember);
}

// A 12-point font becomes 15 points.
void EnlargeWindowFont(wxWindow* window) {
  if (!window) return;
  // GTK fonts are sized in points; scaling keeps the face and the width rules.
  window->SetFont(window->GetFont().Scaled(1.25f));
}

// ---- PrinterList ----

wxIMPLEMENT_DYNAMIC_CLASS(PrinterList, QvCcListCtrl);

int PrinterList::DrawnTextWidth(int row, int column, const wxString& text, int measuredWidth) {
  const ListRowData* data = FindRowData(row);
  if (!data || data->settingIdentity.empty())
    return QvCcListCtrl::DrawnTextWidth(row, column, text, measuredWidth);
  // As DrawItem draws a setting: each line indented one step more, the name bold.
  if (m_indentWidth == 0) m_indentWidth = 3 * GetCharWidth();
  int widest = 0;
  int lineNumber = 0;
  for (const wxString& line : wxSplit(text, '\n', '\0')) {
    ++lineNumber;
    widest =
        std::max(widest, m_indentWidth * lineNumber + GetCachedTextExtent(line, lineNumber == 1, false).x);
  }
  return widest;
}

// Setting rows are shifted right by one indent step per line; only the first line, the name, is
// bold, and italics are dropped. Printer rows ignore the bold they are given and are bold only
// while expanded.
void PrinterList::DrawItem(wxDC& dc, int row, int column, const wxString& line, int lineNumber,
                           ListAlignment alignment, const wxRect& rect, ColourMode colourMode, bool bold,
                           bool italic) {
  const ListRowData* data = FindRowData(row);
  if (data && !data->settingIdentity.empty()) {
    if (m_indentWidth == 0) m_indentWidth = 3 * dc.GetCharWidth();
    wxRect indented = rect;
    indented.x += m_indentWidth * lineNumber;
    indented.width -= m_indentWidth * lineNumber;
    QvCcListCtrl::DrawItem(dc, row, column, line, lineNumber, alignment, indented, colourMode,
                           lineNumber == 1, false);
    return;
  }
  // owner is the MainDialog that Create sets; without one no printer row is drawn bold.
  const bool expanded = owner && owner->IsExpandedRow(row);
  QvCcListCtrl::DrawItem(dc, row, column, line, lineNumber, alignment, rect, colourMode, expanded, italic);
  (void)bold;
}

// The notice wraps to the client width less the inset on both sides. Before the list has a width,
// when that comes to zero or less, the text stays unwrapped.
wxString PrinterList::WrappedPlaceholderText() const {
  const int width = GetClientSize().x - 2 * GetMetric(kListPlaceholderInset);
  if (width <= 0) return GetPlaceholderText();
  return WrapTextForWindow(const_cast<PrinterList*>(this), GetPlaceholderText(), width, 0);
}

// One character height is added per extra wrapped line, so a three-line notice gets the base
// height plus two lines.
int PrinterList::GetPlaceholderRowHeight() const {
  const int height = QvCcListCtrl::GetPlaceholderRowHeight();
  if (GetPlaceholderKind() == ListPlaceholderKind::None) return height;
  const int lines = static_cast<int>(WrappedPlaceholderText().Freq('\n')) + 1;
  return height + (lines - 1) * GetCharHeight();
}

// The rows below the first get one line height each, and the first keeps what is left of the row,
// never less than a line. With a base height of 30, a line of 15 and three lines the row is 60,
// and the first line keeps 30.
void PrinterList::DrawPlaceholderRow(wxDC& dc, const wxRect& rowRect, const wxPoint&) {
  const int inset = GetMetric(kListPlaceholderInset);
  const int lineHeight = GetCharHeight();
  const wxArrayString lines = wxSplit(WrappedPlaceholderText(), '\n', '\0');
  // The first line as the list draws a one-line placeholder, each further one below it.
  wxRect line(rowRect.x + GetHorizontalScroll() + inset, rowRect.y, GetClientSize().x - 2 * inset, 0);
  line.height = std::max(lineHeight, rowRect.height - static_cast<int>(lines.size() - 1) * lineHeight);
  for (const wxString& text : lines) {
    DrawItemText(dc, text, line, ListAlignment::Left, kTextNormal, false, false);
    line.y += line.height;
    line.height = lineHeight;
  }
}

// Builds a PrinterList where the XRC document names class "PrinterList";
// InsertPrinterListXmlHandler registers this handler before the panel is loaded.
wxObject* PrinterListXmlHandler::DoCreateResource() {
  XRC_MAKE_INSTANCE(list, PrinterList)
  list->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), GetName());
  SetupWindow(list);
  return list;
}

bool PrinterListXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, wxS("PrinterList")); }

// ---- FileDropTarget ----

bool FileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
  // A drop is refused without the window or its host. Otherwise the names are converted to UTF-8
  // and filtered against the file types that all printers together accept, and the drop counts as
  // taken even when no file passed.
  if (!m_dialog || !m_dialog->GetHost()) return false;
  std::vector<std::string> paths;
  for (const wxString& name : names) paths.push_back(name.ToStdString(wxConvUTF8));
  const auto types = GetCombinedFileTypes(m_dialog->GetHost()->GetAppCore().GetPrinters());
  PathList accepted;
  CollectDroppedFiles(paths, accepted, *types);
  m_dialog->AddFiles(accepted);
  return true;
}

// ---- MainDialog ----

MainDialog::MainDialog(MainWindowHost* host) : m_host(host) {
  // Nothing is set up when the host is missing or Create failed. The print server must be known
  // before ShowPrintServerNotice reads it, and RestorePosition clamps to the minimum size, so it
  // runs after the layout exists.
  if (!m_host) return;
  m_created = Create();
  if (!m_created) return;
  // Every column of both lists starts with -1 in its remembered-width map.
  for (int c = 0; c < m_printersList->GetColumnCount(); ++c) m_printersColumnWidths[c] = -1;
  for (int c = 0; c < m_filesList->GetColumnCount(); ++c) m_filesColumnWidths[c] = -1;
  TranslationRegistry& registry = m_host->GetTranslations();
  registry.TranslateByCallback(MakeTranslationCallback(this, &MainDialog::UpdateMinSize), true,
                               TextId::NO_TEXT);
  m_silentPrintServer = m_host->GetSilentPrintServer();
  RefreshPrinters(false);
  ShowPrintServerNotice();
  registry.TranslateByCallback(MakeTranslationCallback(this, &MainDialog::OnLanguageChanged), false,
                               TextId::NO_TEXT);
  RestorePosition();
  m_framed.SetPlacement([this](const wxSize& outer) { return FirstPlace(outer); });
  m_featureTip.BindTipEvents(this, m_printersList, m_printersNameColumn);
  m_featureTip.enabled = true;
  // The keys act on the printers from the start. Given before the window is
  // shown, the toolkit keeps it rather than picking the first button.
  m_printersList->SetFocus();
}

MainDialog::~MainDialog() {
  // The application outlives the window, so its activation handler is removed before this object
  // is gone.
  if (wxTheApp) wxTheApp->Unbind(wxEVT_ACTIVATE_APP, &MainDialog::OnAppActivate, this);
  m_featureTip.Hide();
  // An edit still open ends while the list is destroyed, after this window's part is gone.
  if (m_printersList) {
    for (const auto& type : {EVT_QVCC_LIST_TEXT_EDIT_STARTED, EVT_QVCC_LIST_TEXT_EDIT_CANCELLED,
                             EVT_QVCC_LIST_TEXT_EDIT_COMMITTED}) {
      m_printersList->Unbind(type, &MainDialog::OnPrintersLabelEdit, this);
    }
  }
  // Deletes the FileEntry of every row still in the files list.
  FreeFileEntries();
}

// Each entry is deleted and its row data set to 0, so OnClose and the destructor can both call
// this without deleting an entry twice.
void MainDialog::FreeFileEntries() {
  if (!m_filesList) return;
  for (int row = 0; row < m_filesList->GetRowCount(); ++row) {
    delete GetFileEntry(row);
    m_filesList->SetRowData(row, 0);
  }
}

// Returns nullptr for a name Create did not store.
wxWindow* MainDialog::GetButton(const std::string& name) const {
  const auto found = m_buttons.find(name);
  return found == m_buttons.end() ? nullptr : found->second;
}

// The static flag makes the handler go into the XRC loader once per process, however many windows
// are built.
void InsertPrinterListXmlHandler() {
  static bool inserted = false;
  if (inserted) return;
  inserted = true;
  wxXmlResource::Get()->InsertHandler(new PrinterListXmlHandler);
}

// Returns false as soon as a caption box, a button or a list is missing or has the wrong class.
// Both list pointers are then reset to null, which the methods check before doing anything.
bool MainDialog::Create() {
  InsertPrinterListXmlHandler();
  if (!wxFrame::Create(nullptr, wxID_ANY, kCaption, wxDefaultPosition, wxDefaultSize,
                       wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN, "frame")) {
    return false;
  }
  wxPanel* panel = wxXmlResource::Get()->LoadPanel(this, "MainDialog");
  if (!panel) return false;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(panel, 1, wxEXPAND);
  SetSizer(sizer);
  SetIcon(wxXmlResource::Get()->LoadIcon("appicon"));
  // Without wxWS_EX_BLOCK_EVENTS, command events from the controls travel on past the frame to the
  // application's handlers.
  SetExtraStyle(GetExtraStyle() & ~wxWS_EX_BLOCK_EVENTS);

  TranslationRegistry& registry = m_host->GetTranslations();
  const struct {
    const char* name;
    TextId text;
  } boxes[] = {{"MAIN_GRP_PRINTERSANDSETTINGS", TextId::MAIN_GRP_PRINTERSANDSETTINGS},
               {"MAIN_GRP_FILES", TextId::MAIN_GRP_FILES}};
  for (const auto& box : boxes) {
    // A caption box that cannot be translated fails the whole window, while a button's translation
    // result is not checked.
    if (!registry.TranslateControl(FindWindowByNameRecursive(box.name, panel), box.text)) return false;
  }
  for (const ButtonSpec& spec : kButtons) {
    wxWindow* button = FindWindowByNameRecursive(spec.name, panel);
    if (!button) return false;
    registry.TranslateControl(button, spec.text);
    if (spec.bitmap) {
      auto* bitmapButton = dynamic_cast<QvCcBitmapButton*>(button);
      if (!bitmapButton) return false;
      bitmapButton->EnableNeighbourJoining();
    }
    m_buttons[spec.name] = button;
  }
  m_printersList = dynamic_cast<PrinterList*>(FindWindowByNameRecursive("MAIN_LST_PRINTERS", panel));
  m_filesList = dynamic_cast<QvCcListCtrl*>(FindWindowByNameRecursive("MAIN_LST_FILES", panel));
  if (!m_printersList || !m_filesList) {
    m_printersList = nullptr;
    m_filesList = nullptr;
    return false;
  }

  for (const char* name : {"MAIN_BTN_PRINT", "MAIN_BTN_EDITPRINT", "MAIN_BTN_REMOVE", "MAIN_BTN_NEW",
                           "MAIN_BTN_EDIT", "MAIN_BTN_DELETE", "MAIN_BTN_CREATELINK", "MAIN_BTN_WATCH"}) {
    // The commands start disabled; UpdateButtons and UpdatePrintButtons enable them once rows are
    // selected.
    GetButton(name)->Disable();
  }
  // The two print buttons are twice as high as the others.
  for (const char* name : {"MAIN_BTN_EDITPRINT", "MAIN_BTN_PRINT"}) {
    wxWindow* button = GetButton(name);
    // A button 30 high as loaded asks for 60; SizePrintButtons keeps that height when it sets the
    // width.
    button->SetMinSize(wxSize(-1, 2 * button->GetSize().GetHeight()));
    button->Disable();
  }
  SizePrintButtons();

  // Printers list.
  m_printersList->owner = this;
  // The indent column holds each printer's expander. It is locked, like the name column, and kept
  // fixed when the other columns are fitted.
  m_printersIndentColumn = m_printersList->AppendColumn("    ", false);
  m_printersNameColumn = registry.AddTranslatedColumn(m_printersList, TextId::MAIN_LBL_PRINTERNAME);
  m_printersList->LockColumnWidth(m_printersIndentColumn);
  m_printersList->LockColumnWidth(m_printersNameColumn);
  SetUpList(*m_printersList, ListSelectionMode::Single);
  m_printersFixedColumns = {m_printersIndentColumn};
  m_printersList->Bind(wxEVT_KEY_DOWN, &MainDialog::OnListSelectAllKey, this);
  m_printersList->Bind(EVT_QVCC_LIST_CHECK_TOGGLED, &MainDialog::OnPrinterExpandToggled, this);
  m_printersList->Bind(EVT_QVCC_LIST_SELECTION_CHANGED, &MainDialog::OnPrinterSelectionChanged, this);
  for (const auto& type : {EVT_QVCC_LIST_TEXT_EDIT_STARTED, EVT_QVCC_LIST_TEXT_EDIT_CANCELLED,
                           EVT_QVCC_LIST_TEXT_EDIT_COMMITTED}) {
    m_printersList->Bind(type, &MainDialog::OnPrintersLabelEdit, this);
  }
  m_printersList->Bind(wxEVT_SIZE, &MainDialog::OnPrintersListSize, this);
  EnlargeWindowFont(m_printersList);

  // Files list.
  m_filesNameColumn = registry.AddTranslatedColumn(m_filesList, TextId::MAIN_LBL_FILENAME);
  m_filesIconColumn = registry.AddTranslatedColumn(m_filesList, TextId::MAIN_LBL_PATHNAME);
  // The file types come from every printer. Their icons go into the files list now, so dropped
  // files get images at once.
  m_combinedFileTypes = GetCombinedFileTypes(m_host->GetAppCore().GetPrinters());
  StoreFileTypeIcons();
  SetUpList(*m_filesList, ListSelectionMode::Multiple);
  m_filesFixedColumns = {m_filesIconColumn};
  m_filesList->Bind(wxEVT_KEY_DOWN, &MainDialog::OnListSelectAllKey, this);
  m_filesList->Bind(EVT_QVCC_LIST_SELECTION_CHANGED, &MainDialog::OnFileSelectionChanged, this);
  m_filesList->Bind(wxEVT_SIZE, &MainDialog::OnFilesListSize, this);
  EnlargeWindowFont(m_filesList);

  GetButton("MAIN_BTN_REMOVE")->Bind(wxEVT_BUTTON, &MainDialog::OnRemoveButton, this);
  GetButton("MAIN_BTN_EXIT")->Bind(wxEVT_BUTTON, &MainDialog::OnExitButton, this);
  GetButton("MAIN_BTN_LOG")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The FocusReturn puts the focus back on the control that used the keys once the modal window
    // closes.
    const FocusReturn focus(*this);
    ShowJobLogDialog(this, GetAppServices(), &m_host->GetTranslations());
  });
  GetButton("MAIN_BTN_SEARCH")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const FocusReturn focus(*this);
    ShowSearchDialog(this,
                     SearchDialogApp{&m_host->GetAppCore(), GetAppServices(), &m_host->GetTranslations()});
    // A printer the search added shows at once.
    RefreshPrinters(false);
  });
  GetButton("MAIN_BTN_CONFIGURE")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const FocusReturn focus(*this);
    ShowConfigurationDialog(
        this, ConfigurationApp{&m_host->GetAppCore(), GetAppServices(), &m_host->GetTranslations()});
  });
  GetButton("MAIN_BTN_HELP")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    ShowHelpTopic(this, kHelpDisplayTopic, kHelpTopicMainDialog);
  });
  // The window takes ownership of the drop target.
  m_filesList->SetDropTarget(new FileDropTarget(this));
  BindCommands();
  Bind(wxEVT_CLOSE_WINDOW, &MainDialog::OnClose, this);
  Bind(wxEVT_CHAR_HOOK, &MainDialog::OnCharHook, this);
  // Remembers the last control other than a button that took the focus, for FocusReturn to use
  // after a button opened a dialog.
  Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& event) {
    event.Skip();
    wxWindow* focus = FindFocus();
    if (focus && focus != this && !IsButton(focus)) m_keyControl = focus;
  });
  Bind(EVT_MAIN_REFRESH_PRINTERS, &MainDialog::OnRefreshRequest, this);
  // Coming back to the application reconciles the printers, at most once per m_activationInterval
  // (see OnAppActivate).
  if (wxTheApp) wxTheApp->Bind(wxEVT_ACTIVATE_APP, &MainDialog::OnAppActivate, this);
  // The New button reads Copy while a setting row is selected; this callback reapplies that choice
  // after a language change.
  registry.TranslateByCallback(MakeTranslationCallback(this, &MainDialog::UpdateNewButtonLabel), false,
                               TextId::MAIN_BTN_NEW);
  return true;
}

// Each icon name is loaded into the files list's image list once, and later file types with the
// same name get the stored index.
void MainDialog::StoreFileTypeIcons() {
  if (!m_combinedFileTypes || !m_filesList) return;
  m_combinedFileTypes->AssignImageIndices([this](const std::string& iconName) {
    const auto known = m_iconImages.find(iconName);
    if (known != m_iconImages.end()) return known->second;
    const int index = m_filesList->AddImage(wxXmlResource::Get()->LoadBitmap(wxString::FromUTF8(iconName)));
    m_iconImages[iconName] = index;
    return index;
  });
}

// Picks the control to return to: the focused control if it is not a button and lies in this
// window; else the last key control if it is still in this window; else the printers list.
MainDialog::FocusReturn::FocusReturn(MainDialog& window) {
  wxWindow* focus = wxWindow::FindFocus();
  if (focus && focus != &window && !IsButton(focus) && wxGetTopLevelParent(focus) == &window)
    m_control = focus;
  else if (window.m_keyControl && wxGetTopLevelParent(window.m_keyControl.get()) == &window)
    m_control = window.m_keyControl.get();
  else
    m_control = window.m_printersList;
}

MainDialog::FocusReturn::~FocusReturn() {
  if (!m_control) return;
  // Deferred with CallAfter so that it runs after the dialog's own closing events; a control that
  // is hidden, disabled or being deleted by then is skipped.
  m_control->CallAfter([control = m_control] {
    if (control && !control->IsBeingDeleted() && control->IsShownOnScreen() && control->IsEnabled())
      control->SetFocus();
  });
}

void MainDialog::ShowAndRaise() {
  // Restores a minimized window before showing it, then brings it to the front.
  if (IsIconized()) Iconize(false);
  Show(true);
  Raise();
}

bool MainWindowHost::IsTrayAvailable() const { return wxTaskBarIcon::IsAvailable(); }

void MainDialog::MinimizeToTray() {
  // With a tray the window only hides. Without one it is minimized and still shown, so it stays
  // reachable.
  if (m_host && m_host->IsTrayAvailable()) {
    Hide();
    return;
  }
  Iconize(true);
  if (!IsShown()) Show(true);
}

// ---- Position ----

void MainDialog::RestorePosition() {
  // A stored rectangle whose top-left corner lies on no current display, for example after a
  // screen was removed, is ignored. Otherwise it is kept for FirstPlace, and the window gets the
  // stored size.
  WindowRect rect;
  if (!ReadMainWindowRect(rect)) return;
  const int display = wxDisplay::GetFromPoint(wxPoint(rect.x, rect.y));
  if (display == wxNOT_FOUND) return;
  m_storedRect = wxRect(rect.x, rect.y, rect.width, rect.height);
  SetSize(StoredSize());
}

wxSize MainDialog::StoredSize() const {
  const int display = wxDisplay::GetFromPoint(m_storedRect->GetPosition());
  // A corner that lies on no display counts as the first display.
  const wxRect area = wxDisplay(static_cast<unsigned>(std::max(display, 0))).GetClientArea();
  const wxSize minimum = GetMinSize();
  // A size stored on a larger screen is cut to this one's work area, never
  // below the layout's minimum.
  return wxSize(std::max(std::min(m_storedRect->width, area.GetWidth()), minimum.GetWidth()),
                std::max(std::min(m_storedRect->height, area.GetHeight()), minimum.GetHeight()));
}

// The placement callback for m_framed. Without a stored rectangle the window is centred; with a
// corner that lies on no display the stored place is used unchanged.
wxPoint MainDialog::FirstPlace(const wxSize& outer) {
  if (!m_storedRect) return CentredOnDisplay(outer, wxPoint(0, 0));
  const int display = wxDisplay::GetFromPoint(m_storedRect->GetPosition());
  if (display == wxNOT_FOUND) return m_storedRect->GetPosition();
  const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
  wxSize size = outer;
  // The stored size is the whole window's: set before the window manager
  // framed the window, the frame came out of it.
  if (m_framed.Decoration() != wxSize(0, 0) && size != StoredSize()) {
    SetSize(StoredSize());
    size = GetSize();
  }
  // A place stored on a larger screen would leave the title bar and the
  // controls off this one.
  return wxPoint(std::max(std::min(m_storedRect->x, area.GetRight() + 1 - size.x), area.x),
                 std::max(std::min(m_storedRect->y, area.GetBottom() + 1 - size.y), area.y));
}

// ---- Sizes ----

void MainDialog::SizePrintButtons() {
  // 100 pixels wide as laid out, not the label's own width; GTK buttons do
  // not wrap their labels, so a label wider than that widens its button.
  for (const char* name : {"MAIN_BTN_EDITPRINT", "MAIN_BTN_PRINT"}) {
    wxWindow* button = GetButton(name);
    if (!button) continue;
    // The height is kept from the minimum size, which Create doubled.
    const int height = button->GetMinSize().GetHeight();
    // Clears the cached best size, so a translated label is measured anew; a best width of 130
    // keeps 130, while one of 80 becomes 100.
    button->InvalidateBestSize();
    const wxSize size(std::max(100, button->GetBestSize().GetWidth()), height);
    button->SetMinSize(size);
    button->SetSize(size);
  }
}

// Runs from the translation callbacks and does nothing before Create succeeds.
void MainDialog::UpdateMinSize(TranslationRegistry&, TextId) {
  if (!m_created) return;
  SizePrintButtons();
  InvalidateBestSize();
  // The size a window asks of its sizer; none for a missing window.
  auto sizeOf = [](wxWindow* window) -> std::optional<wxSize> {
    if (!window) return std::nullopt;
    window->InvalidateBestSize();
    return window->GetEffectiveMinSize();
  };
  int width = 0;
  int height = 0;
  if (const auto add = sizeOf(GetButton("MAIN_BTN_ADD"))) {
    // Example: an Add button of 90x30 gives width 100 and height 40.
    width += add->GetWidth() + 10;
    height += add->GetHeight() + 10;
  }
  // Each centre pair is a command button below a list; the wider pair sets the width.
  std::optional<wxSize> centre;
  auto addPair = [&](wxWindow* button, wxWindow* list) {
    const auto b = sizeOf(button);
    const auto l = sizeOf(list);
    if (!b && !l) return;
    const wxSize buttonSize = b.value_or(wxSize(0, 0));
    const wxSize listSize = l.value_or(wxSize(0, 0));
    const int w = std::max({listSize.GetWidth(), buttonSize.GetWidth(), 0}) + 10;
    const int h = std::max(buttonSize.GetHeight(), 0) + std::max(listSize.GetHeight(), 0) + 20;
    centre =
        centre ? wxSize(std::max(centre->GetWidth(), w), std::max(centre->GetHeight(), h)) : wxSize(w, h);
  };
  // With Edit and Print at 100x60 over a files list of 200x150, the pair is 210 by 60+150+20 =
  // 230. With Log at 100x30 over a printers list of 250x200, it is 260 by 250, so centre becomes
  // 260x250 and width grows by 520.
  addPair(GetButton("MAIN_BTN_EDITPRINT"), m_filesList);
  addPair(GetButton("MAIN_BTN_LOG"), m_printersList);
  if (centre) {
    height = std::max(height, centre->GetHeight());
    width += 2 * centre->GetWidth();
  }
  // Continuing the example, a New button of 90x30 makes the width 720, while the height stays 250.
  if (const auto newButton = sizeOf(GetButton("MAIN_BTN_NEW"))) {
    width += newButton->GetWidth() + 10;
    height = std::max(height, newButton->GetHeight() + 10);
  }
  // The sum above counts one button of each side column; the sizers know what
  // every button, label and list needs in this language, and the client area
  // never gets smaller than that. Counted without the frame, which the window
  // manager adds only once the window is shown.
  const wxSize needed = LayoutMinSize(this);
  m_framed.SetMinimum(wxSize(std::max(width, needed.GetWidth()), std::max(height, needed.GetHeight())));
  Layout();
}

void MainDialog::FitPrinterColumns(bool remember) {
  FitListColumns(m_printersList, m_printersFixedColumns, m_printersColumnWidths, remember);
}

void MainDialog::FitFileColumns(bool remember) {
  FitListColumns(m_filesList, m_filesFixedColumns, m_filesColumnWidths, remember);
}

// ---- Printers list ----

std::string MainDialog::RowIdentity(int row) const {
  const ListRowData* data = m_printersList ? m_printersList->FindRowData(row) : nullptr;
  if (!data) return {};
  return data->settingIdentity.empty() ? data->printerIdentity : data->settingIdentity;
}

// The printer is looked up by identity among the app core's current printers, so a row whose
// printer has gone gives null.
PrinterEntryPtr MainDialog::GetRowPrinter(int row) const {
  if (!m_printersList || !m_host) return nullptr;
  const ListRowData* data = m_printersList->FindRowData(row);
  if (!data) return nullptr;
  return FindPrinterById(data->printerIdentity, m_host->GetAppCore().GetPrinters());
}

NamedSettingPtr MainDialog::GetRowSetting(int row) const {
  const ListRowData* data = m_printersList ? m_printersList->FindRowData(row) : nullptr;
  if (!data || data->settingIdentity.empty()) return nullptr;
  const PrinterEntryPtr printer = GetRowPrinter(row);
  return printer ? printer->FindSetting(data->settingIdentity) : nullptr;
}

// The bounds check makes -1 and rows past the end report false.
bool MainDialog::IsExpandableRow(int row) const {
  return m_printersList && row >= 0 && row < m_printersList->GetRowCount() &&
         m_printersList->GetCellType(row, m_printersIndentColumn) == ListCellType::Expander;
}

bool MainDialog::IsExpandedRow(int row) const {
  return IsExpandableRow(row) && m_printersList->IsCellChecked(row, m_printersIndentColumn);
}

void MainDialog::RefreshPrinters(bool reconcile) {
  // A call made while a rebuild already runs, or before the list exists, returns at once.
  if (!m_printersList || !m_host || m_refreshing) return;
  m_refreshing = true;
  PrinterSnapshotHolder snapshot;
  DravoAppCore& core = m_host->GetAppCore();

  std::set<std::string> expanded;
  std::set<std::string> selected;
  // Expanded printers, selected rows and the current row are kept by identity, since the rows are
  // deleted and rebuilt.
  for (int row = 0; row < m_printersList->GetRowCount(); ++row) {
    if (IsExpandedRow(row)) expanded.insert(m_printersList->FindRowData(row)->printerIdentity);
    if (m_printersList->IsRowSelected(row)) selected.insert(RowIdentity(row));
  }
  const std::string current = RowIdentity(m_printersList->GetCurrentRow());

  const bool firstFill = m_printersList->GetRowCount() == 0;
  // The stale mark from OnPrinterListChanged is taken and cleared in one step, so it forces one
  // rebuild only.
  const bool stale = std::exchange(m_printerRowsStale, false);
  // A print server that does not answer would hold the window for the default printer.
  if (firstFill && m_host->MayAskPrintServer()) {
    std::deque<LocalPrinterInfo> local;
    int defaultIndex = -1;
    EnumerateLocalPrinters(local, defaultIndex);
    if (defaultIndex >= 0 && defaultIndex < static_cast<int>(local.size())) {
      const std::string id = local[defaultIndex].identity.ToIdString();
      if (FindPrinterById(id, core.GetPrinters())) selected.insert(id);
    }
  }
  bool changed = false;
  if (reconcile) {
    changed = core.ReconcilePrinters();
    // With nothing changed on a later refresh, the rows stay as they are and the buttons are not
    // updated.
    if (!changed && !firstFill && !stale) {
      m_refreshing = false;
      return;
    }
  }
  {
    QvCcListCtrlUpdateLocker lock(m_printersList);
    // The tipped row may hold another setting after the rebuild.
    m_featureTip.Hide();
    m_printersList->DeleteAllRows();
    FillPrinterList(core.GetPrinters(), expanded, selected, current);
    if (firstFill) {
      // The row shown selected is also the current row and the anchor, which
      // the commands act on: the default printer's row, else the first row.
      std::vector<int> rows;
      // On the first fill, the first selected row, else the first shown row, becomes current and
      // the anchor.
      const int start = m_printersList->GetSelectedRows(rows) > 0
                            ? rows.front()
                            : m_printersList->GetFirstItem(ListItemKind::ShownRows);
      if (start >= 0) m_printersList->SelectRow(start, ListSelect::Focus, false);
    }
    const int currentRow = m_printersList->GetCurrentRow();
    if (currentRow >= 0) m_printersList->EnsureRowVisible(currentRow);
    FitPrinterColumns(true);
    // Not stored, the reconciled list is found again at the next start; nor
    // while the print server is away, whose queues it could not confirm.
    if (changed && m_host->MayAskPrintServer()) (void)SavePrinters(core.GetPrinters());
  }
  m_refreshing = false;
  UpdateButtons();
}

// Setting rows follow right after their printer row, which OnPrinterExpandToggled relies on. The
// default setting is skipped, as the printer row stands for it, and so are invalid settings. An
// empty printer list keeps the file types of the previous printers.
void MainDialog::FillPrinterList(const PrinterEntryList& printers, const std::set<std::string>& expanded,
                                 const std::set<std::string>& selected, const std::string& current) {
  if (!printers.empty()) {
    m_combinedFileTypes = GetCombinedFileTypes(printers);
    StoreFileTypeIcons();
  }
  for (const PrinterEntryPtr& printer : printers) {
    if (!printer) continue;
    const std::string id = printer->GetIdentity().ToIdString();
    const int row = AddPrinterRow(*printer);
    if (id == current) m_printersList->SetCurrentRow(row, true);
    if (selected.count(id)) m_printersList->SelectRow(row, ListSelect::Select, false);
    if (!printer->GetPlugin()) continue;
    // A setting row is shown only when its printer's row can expand and its printer was expanded
    // before the rebuild.
    const bool open = IsExpandableRow(row) && expanded.count(id);
    if (open) m_printersList->SetCellChecked(row, m_printersIndentColumn, true);
    const NamedSettingPtr defaultSetting = printer->GetDefaultSetting();
    for (const NamedSettingPtr& setting : printer->GetSettings()) {
      if (!setting || (defaultSetting && setting->GetId() == defaultSetting->GetId())) continue;
      if (!setting->IsValid()) continue;
      const int settingRow = AddSettingRow(*printer, *setting, open);
      if (selected.count(setting->GetId())) m_printersList->SelectRow(settingRow, ListSelect::Select, false);
      if (setting->GetId() == current) m_printersList->SetCurrentRow(settingRow, true);
    }
  }
}

int MainDialog::AddPrinterRow(const PrinterEntry& printer) {
  const int row = m_printersList->AppendRow(0);
  m_printersList->GetOrCreateRowData(row)->printerIdentity = printer.GetIdentity().ToIdString();
  m_printersList->SetCellBold(row, m_printersIndentColumn);
  m_printersList->SetCellBold(row, m_printersNameColumn);
  m_printersList->SetCellText(row, m_printersNameColumn, OneLine(printer.GetIdentity().GetDisplayName()));
  // A printer gets an expander when it has more settings than its default: a default and two
  // others give 3 > 1, and one setting without a default gives 1 > 0.
  const std::size_t ownSettings = printer.GetDefaultSetting() ? 1 : 0;
  if (printer.GetSettings().size() > ownSettings) {
    m_printersList->SetCellType(row, m_printersIndentColumn, ListCellType::Expander);
  }
  return row;
}

// The name cell holds two lines, the name and then the feature info, each with its line breaks
// replaced, so DrawItem's first line is always the name. Only a setting the current user owns gets
// an editable text cell.
int MainDialog::AddSettingRow(const PrinterEntry& printer, NamedSetting& setting, bool show) {
  const int row = m_printersList->AppendRow(0);
  ListRowData* data = m_printersList->GetOrCreateRowData(row);
  data->printerIdentity = printer.GetIdentity().ToIdString();
  data->settingIdentity = setting.GetId();
  m_printersList->SetCellBold(row, m_printersIndentColumn);
  m_printersList->SetCellBold(row, m_printersNameColumn);
  m_printersList->SetCellType(row, m_printersNameColumn,
                              setting.IsOwnedByCurrentUser() ? ListCellType::Text : ListCellType::Label);
  wxString text = OneLine(setting.GetDisplayName()) + "\n";
  if (printer.GetPlugin()) {
    text += OneLine(setting.FormatFeatureInfo(printer.GetIdentity(), printer.GetPlugin().get()));
  }
  m_printersList->SetCellText(row, m_printersNameColumn, text);
  m_printersList->SetRowHeightFactor(row, 2.0);
  m_printersList->ShowRow(row, show);
  return row;
}

void MainDialog::OnLanguageChanged(TranslationRegistry&, TextId) {
  if (!m_host) return;
  // Feature texts are asked again only where the plug-ins' language changed
  // (NamedSetting keeps each with the language it was asked in).
  RefreshPrinters(false);
  // The notice is formatted again in the new language.
  ShowPrintServerNotice();
}

void MainDialog::OnRefreshRequest(wxCommandEvent&) { RefreshPrinters(true); }

void MainDialog::OnPrinterListChanged() {
  // Makes the next refresh rebuild the rows even when reconciling reports no change.
  m_printerRowsStale = true;
  OnPrintersChanged();
}

void MainDialog::SetSilentPrintServer(const std::string& server) {
  // The same server again changes nothing and is not drawn again.
  if (server == m_silentPrintServer) return;
  m_silentPrintServer = server;
  ShowPrintServerNotice();
}

void MainDialog::ShowPrintServerNotice() {
  if (!m_printersList) return;
  if (m_silentPrintServer.empty()) {
    m_printersList->SetPlaceholderKind(ListPlaceholderKind::None);
  } else {
    m_printersList->SetPlaceholderText(
        WideToWx(FormatText(TextId::MSG_LBL_MAIN_PRINTSERVER_NOTANSWERING, Utf8ToWide(m_silentPrintServer))));
    m_printersList->SetPlaceholderKind(ListPlaceholderKind::DisplayOnly);
  }
  // The list lays its rows out anew around the notice's lines.
  m_printersList->SendSizeEvent();
  m_printersList->Refresh();
}

void MainDialog::OnPrintersChanged() {
  // Rebuilding the rows under an open editor, plug-in dialog or print run
  // would pull the rows from under them.
  if (IsBusy()) {
    // Remembered here; OnBusyEnded runs it once the window is no longer busy.
    m_printersChangePending = true;
    return;
  }
  m_printersChangePending = false;
  RefreshPrinters(true);
}

void MainDialog::OnAppActivate(wxActivateEvent& event) {
  event.Skip();
  // Reconciling asks the print server and loads plug-ins on this thread: not
  // at every focus change.
  const auto now = std::chrono::steady_clock::now();
  // The first activation always refreshes; later ones only when m_activationInterval has passed
  // since the last refresh.
  if (m_activationRefreshed && now - m_lastActivationRefresh < m_activationInterval) return;
  m_activationRefreshed = true;
  m_lastActivationRefresh = now;
  OnPrintersChanged();
}

void MainDialog::OnPrinterExpandToggled(QvCcListEvent& event) {
  event.Skip();
  if (!m_printersList) return;
  const int row = event.GetRow();
  if (!IsExpandableRow(row)) return;
  QvCcListCtrlUpdateLocker lock(m_printersList);
  const bool open = m_printersList->IsCellChecked(row, m_printersIndentColumn);
  // Every setting row after the printer row follows the expander, up to the first row that holds
  // no setting.
  for (int next = row + 1; next < m_printersList->GetRowCount() && GetRowSetting(next); ++next) {
    m_printersList->ShowRow(next, open);
  }
  FitPrinterColumns(true);
}

void MainDialog::OnPrinterSelectionChanged(wxCommandEvent& event) {
  event.Skip();
  // Own settings of every file are dropped whenever the printer selection changes, and again in
  // OnFileSelectionChanged.
  ClearFileSettings();
  UpdateButtons();
}

void MainDialog::OnPrintersLabelEdit(QvCcListEvent& event) {
  event.Skip();
  // Only a started edit keeps the window busy. A commit with an editor renames, while a cancel
  // just ends the edit.
  m_labelEditActive = event.GetEventType() == EVT_QVCC_LIST_TEXT_EDIT_STARTED;
  if (m_labelEditActive) {
    BeginRename(event);
  } else if (event.GetEventType() == EVT_QVCC_LIST_TEXT_EDIT_COMMITTED && event.GetTextEditor()) {
    CommitRename(event.GetRow(), event.GetTextEditor()->GetValue());
  }
  if (!IsBusy()) OnBusyEnded();
}

bool MainDialog::IsBusy() const { return m_labelEditActive || m_pluginDialogOpen || m_printingCount > 0; }

void MainDialog::OnBusyEnded() {
  // After the handler that ended it: a committed rename stores its name first.
  if (m_printersChangePending) {
    CallAfter([this] {
      // Checked again, because another path may have run the pending change in the meantime.
      if (m_printersChangePending) OnPrintersChanged();
    });
  }
}

void MainDialog::OnPrintersListSize(wxSizeEvent& event) {
  event.Skip();
  // Resizing refits the columns without storing the widths.
  FitPrinterColumns(false);
}

// ---- Files list ----

FileEntry* MainDialog::GetFileEntry(int row) const {
  if (!m_filesList || row < 0 || row >= m_filesList->GetRowCount()) return nullptr;
  // Row data holds the FileEntry pointer that AddFiles stored; an out-of-range row gives null.
  return reinterpret_cast<FileEntry*>(m_filesList->GetRowData(row));
}

// The added files end up selected, with the first one as the current row.
void MainDialog::AddFiles(const PathList& paths) {
  if (!m_filesList) return;
  QvCcListCtrlUpdateLocker lock(m_filesList);
  m_filesList->SelectRow(-1, ListSelect::Select, true);
  bool first = true;
  for (const std::string& path : paths) {
    std::string folder, name, extension;
    SplitPath(path, &folder, &name, &extension);
    // A path with no name or no extension is skipped.
    if (name.empty() || extension.empty()) continue;
    // A trailing slash is cut from the folder unless the folder is only "/".
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    wxString text = wxString::FromUTF8(name + extension);
    if (!folder.empty()) text += "\n" + wxString::FromUTF8(folder);
    auto* entry = new FileEntry;
    entry->path = path;
    // The row owns the entry from here on; RemoveSelectedFiles or FreeFileEntries deletes it.
    const int row = m_filesList->AppendRow(reinterpret_cast<std::intptr_t>(entry));
    m_filesList->SetCellText(row, m_filesNameColumn, text);
    m_filesList->SetRowHeightFactor(row, 2.0);
    if (m_combinedFileTypes) {
      const int image = m_combinedFileTypes->GetImageIndex(path);
      // A negative index means no icon for this type, so the cell stays without an image.
      if (image >= 0) m_filesList->SetCellImage(row, m_filesIconColumn, image);
    }
    m_filesList->SelectRow(row, ListSelect::Select, false);
    if (first) m_filesList->SetCurrentRow(row, true);
    first = false;
  }
  FitFileColumns(true);
}

void MainDialog::RemoveSelectedFiles(const PathList* keep) {
  if (!m_filesList) return;
  QvCcListCtrlUpdateLocker lock(m_filesList);
  std::vector<int> rows;
  m_filesList->GetSelectedRows(rows);
  std::sort(rows.begin(), rows.end());
  // Deleting from the highest row down keeps the lower row numbers valid. A row whose path is in
  // keep is left alone.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    FileEntry* entry = GetFileEntry(*it);
    if (keep && entry && std::find(keep->begin(), keep->end(), entry->path) != keep->end()) continue;
    // The row data is cleared before the row and its entry go.
    m_filesList->SetRowData(*it, 0);
    m_filesList->DeleteRow(*it);
    delete entry;
  }
  FitFileColumns(true);
}

void MainDialog::ClearFileSettings() {
  if (!m_filesList) return;
  for (int row = 0; row < m_filesList->GetRowCount(); ++row) {
    if (FileEntry* entry = GetFileEntry(row)) {
      entry->hasOwnSettings = false;
      entry->ownSettings = ByteBuffer();
    }
  }
}

void MainDialog::OnFileSelectionChanged(wxCommandEvent& event) {
  event.Skip();
  ClearFileSettings();
  UpdatePrintButtons();
}

void MainDialog::OnFilesListSize(wxSizeEvent& event) {
  event.Skip();
  FitFileColumns(false);
}

void MainDialog::OnRemoveButton(wxCommandEvent&) { RemoveSelectedFiles(); }

// ---- Buttons ----

void MainDialog::UpdateButtons() {
  UpdatePrintButtons();
  wxWindow* newButton = GetButton("MAIN_BTN_NEW");
  wxWindow* edit = GetButton("MAIN_BTN_EDIT");
  wxWindow* remove = GetButton("MAIN_BTN_DELETE");
  wxWindow* link = GetButton("MAIN_BTN_CREATELINK");
  wxWindow* watch = GetButton("MAIN_BTN_WATCH");
  if (!newButton || !edit || !remove || !link || !watch || !m_printersList || !m_host) return;
  for (wxWindow* button : {newButton, edit, remove, link, watch}) button->Disable();
  UpdateNewButtonLabel(m_host->GetTranslations(), TextId::MAIN_BTN_NEW);

  std::vector<int> rows;
  const std::size_t count = m_printersList->GetSelectedRows(rows);
  if (count == 0) return;
  std::sort(rows.begin(), rows.end());
  const int row = rows.front();
  const PrinterEntryPtr printer = GetRowPrinter(row);
  const NamedSettingPtr setting = GetRowSetting(row);
  bool owned = false;
  if (setting) {
    owned = setting->IsOwnedByCurrentUser();
  } else if (printer && printer->GetPlugin()) {
    owned = printer->IsOwnedByCurrentUser();
  }
  const bool one = count == 1;
  const bool network = printer && printer->IsNetwork();
  newButton->Enable(one && (setting || (printer && printer->GetPlugin())));
  watch->Enable(one && printer && !network);
  remove->Enable(owned && (setting || (one && network)));
  edit->Enable(setting && one && owned);
  link->Enable(setting && one);
}

// Remove needs any selected file. Print needs exactly one printer row and at least one selected
// file its plug-in supports, and Edit and Print also needs exactly one selected file.
void MainDialog::UpdatePrintButtons() {
  wxWindow* remove = GetButton("MAIN_BTN_REMOVE");
  wxWindow* print = GetButton("MAIN_BTN_PRINT");
  wxWindow* editPrint = GetButton("MAIN_BTN_EDITPRINT");
  if (!m_filesList || !m_printersList) return;
  std::vector<int> files;
  const std::size_t fileCount = m_filesList->GetSelectedRows(files);
  if (remove) remove->Enable(fileCount > 0);
  bool printable = false;
  std::vector<int> rows;
  if (m_printersList->GetSelectedRows(rows) == 1) {
    const PrinterEntryPtr printer = GetRowPrinter(rows.front());
    const auto types = printer && printer->GetPlugin() ? printer->GetPlugin()->GetFileTypes() : nullptr;
    for (int row : files) {
      const FileEntry* entry = GetFileEntry(row);
      if (types && entry && types->IsSupported(entry->path)) printable = true;
    }
  }
  if (print) print->Enable(printable);
  if (editPrint) editPrint->Enable(printable && fileCount == 1);
}

void MainDialog::UpdateNewButtonLabel(TranslationRegistry&, TextId) {
  wxWindow* button = GetButton("MAIN_BTN_NEW");
  if (!button || !m_printersList) return;
  std::vector<int> rows;
  bool settingRow = false;
  if (m_printersList->GetSelectedRows(rows) > 0) {
    // Uses the lowest selected row, as UpdateButtons does.
    settingRow = GetRowSetting(*std::min_element(rows.begin(), rows.end())) != nullptr;
  }
  SetLabelIfChanged(button, WideToWx(GetText(settingRow ? TextId::MAIN_BTN_COPY : TextId::MAIN_BTN_NEW)));
}

// ---- Keys and closing ----

void MainDialog::OnListSelectAllKey(wxKeyEvent& event) {
  auto* list = dynamic_cast<QvCcListCtrl*>(event.GetEventObject());
  const int key = event.GetKeyCode();
  // Any key other than Ctrl with A goes on to the list.
  if (!list || !event.ControlDown() || (key != 'A' && key != 'a' && event.GetUnicodeKey() != 'a')) {
    event.Skip();
    return;
  }
  // Every row is selected, hidden setting rows included.
  for (int row = 0; row < list->GetRowCount(); ++row) list->SelectRow(row, ListSelect::Select, false);
}

void MainDialog::OnCharHook(wxKeyEvent& event) {
  // Escape closes the window unless a rename edit is open, so the edit can take it.
  if (event.GetKeyCode() == WXK_ESCAPE && GetButton("MAIN_BTN_PRINT") && !m_labelEditActive) {
    Close();
    return;
  }
  event.Skip();
}

void MainDialog::OnExitButton(wxCommandEvent&) { Close(); }

// Returns the button chosen: Yes to exit, No to minimize to the tray, Cancel otherwise.
int MainDialog::AskExitOrMinimize() {
  MessageBoxRequest request;
  request.parent = this;
  request.caption = kCaption;
  request.message = WideToWx(GetText(TextId::EXIT_LBL_MAIN_TRAY));
  request.extendedMessage = WideToWx(FormatText(TextId::EXIT_LBL_EXTENDED, u"Corvada Hot Folder"));
  request.style = wxYES_NO | wxCANCEL | wxICON_WARNING;
  request.yesLabel = WideToWx(GetText(TextId::EXIT_BTN_EXIT));
  request.noLabel = WideToWx(GetText(TextId::EXIT_BTN_MINIMIZE_TRAY));
  request.cancelLabel = WideToWx(GetText(TextId::EXIT_BTN_CANCEL));
  return ShowMessageBox(request);
}

void MainDialog::OnClose(wxCloseEvent& event) {
  // A close that another handler already vetoed is left as it is.
  if (event.CanVeto() && event.GetVeto()) return;
  // The run on the stack still uses the window and its rows: the close waits
  // for its end.
  if (m_printingCount > 0 && event.CanVeto()) {
    event.Veto();
    // m_closeAfterRun marks the close to come once the run ends.
    m_closeAfterRun = true;
    return;
  }
  ShowHelpTopic(this, kHelpCloseAll, std::string());
  // When the session ends nothing is asked. A No minimizes, while Cancel or a closed box leaves
  // the window open, since the event is not skipped.
  if (!m_sessionEnding) {
    const int answer = AskExitOrMinimize();
    if (answer == wxID_NO) {
      MinimizeToTray();
      return;
    }
    if (answer != wxID_YES) return;
  }
  // The file rows go first, so their entries are freed before the program ends.
  FreeFileEntries();
  if (m_filesList) m_filesList->DeleteAllRows();
  const wxRect frame = GetRect();
  // Not kept, the next window opens where the toolkit puts it.
  (void)WriteMainWindowRect(WindowRect{frame.x, frame.y, frame.width, frame.height});
  if (m_host) m_host->EndProgram();
  // Skipping lets the default handling destroy the frame.
  event.Skip();
}

}  // namespace corvada
