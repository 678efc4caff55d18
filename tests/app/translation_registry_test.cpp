// The window translation registry on real windows: what it records, how a
// language change relabels everything in place, what destroyed windows leave
// behind, wrapped static texts, and the stored language choice.
#include "app/gui/translation_registry.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "controls/list_ctrl.h"
#include "controls/word_wrap.h"
#include "engine/config_persistence.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// Index of German in the text table, as the German labels expected below show.
constexpr int kGerman = 2;

wxString TextIn(int language, TextId id) { return WideToWx(GetText(id, language)); }

// A column entry registered directly, as AddTranslatedColumn would make it.
TranslationEntry ColumnEntry(QvCcListCtrl* list, int column, TextId id) {
  // Builds the entry by hand so that the registry can be given column numbers AddTranslatedColumn
  // would never choose, such as -1 or one past the list.
  TranslationEntry entry;
  entry.kind = TranslationKind::ListColumn;
  entry.window = list;
  entry.column = column;
  entry.textId = id;
  return entry;
}

// A window that fills a text of its own, as dialogs with computed texts do.
class SelfTranslatingPanel : public wxPanel {
 public:
  explicit SelfTranslatingPanel(wxWindow* parent) : wxPanel(parent) {}
  // Counts its runs and keeps the text of id in the language selected when it runs.
  void Retranslate(TranslationRegistry&, TextId id) {
    ++calls;
    text = WideToWx(GetText(id));
  }
  // A second member of the same type, so that callbacks on one object can be told apart by member.
  void Other(TranslationRegistry&, TextId) {}
  int calls = 0;
  wxString text;
};

// A private store and English as the current language for every test.
class TranslationRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the settings store at folders inside the scratch directory, so what a test stores
    // stays private to it.
    SetStoreFolders(m_dir / "config", m_dir / "config-dirs");
    SelectLanguage(0);
  }
  void TearDown() override { SelectLanguage(0); }

  void SetStoreFolders(const std::string& user, const std::string& machine) {
    setenv("XDG_CONFIG_HOME", user.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", machine.c_str(), 1);
  }

  // General/Language as stored; none when absent.
  static std::optional<std::uint32_t> StoredLanguage() {
    SettingsHandlePtr settings = OpenAppSettings();
    // Used as the default when the key is missing; a stored value equal to it would also read as
    // absent.
    constexpr std::uint32_t kAbsent = 0xFFFFFFFEu;
    const std::uint32_t value = settings->ReadUInt(kAbsent, ConfigKey(kKeyLanguage), -1);
    if (value == kAbsent) return std::nullopt;
    return value;
  }

  ScratchDir m_dir;
  int m_applied = 0;
  // The callback counts each language change the registry applies.
  TranslationRegistry m_registry{[this] { ++m_applied; }};
};

TEST_F(TranslationRegistryTest, RegisteringTheSameSlotAgainKeepsOneEntryWithTheLatestId) {
  TestFrame f;
  auto* button = new wxButton(f.panel(), wxID_ANY, "x");
  auto* list = new QvCcListCtrl(f.panel(), wxID_ANY);
  auto* panel = new SelfTranslatingPanel(f.panel());

  const struct {
    const char* what;
    std::function<void()> step;
    std::size_t entries;
    // The entry of the step's slot and the id it carries now.
    std::size_t slot;
    TextId slotId;
  } steps[] = {
      {"a label", [&] { m_registry.TranslateControl(button, TextId::MAIN_BTN_ADD); }, 1, 0,
       TextId::MAIN_BTN_ADD},
      {"the label again, same id", [&] { m_registry.TranslateControl(button, TextId::MAIN_BTN_ADD); }, 1, 0,
       TextId::MAIN_BTN_ADD},
      {"the label again, another id",
       [&] { m_registry.TranslateControl(button, TextId::MAIN_LBL_PRINTERNAME); }, 1, 0,
       TextId::MAIN_LBL_PRINTERNAME},
      {"a column", [&] { m_registry.AddTranslatedColumn(list, TextId::MAIN_LBL_PRINTERNAME); }, 2, 1,
       TextId::MAIN_LBL_PRINTERNAME},
      {"a second column of the list, same id",
       [&] { m_registry.AddTranslatedColumn(list, TextId::MAIN_LBL_PRINTERNAME); }, 3, 2,
       TextId::MAIN_LBL_PRINTERNAME},
      {"a callback",
       [&] {
         // false registers the callback without running it now.
         m_registry.TranslateByCallback(MakeTranslationCallback(panel, &SelfTranslatingPanel::Retranslate),
                                        false, TextId::MAIN_BTN_ADD);
       },
       4, 3, TextId::MAIN_BTN_ADD},
      {"an equal callback, another id",
       [&] {
         // An equal callback, same object and same member, takes the new id in its existing entry
         // instead of adding one.
         m_registry.TranslateByCallback(MakeTranslationCallback(panel, &SelfTranslatingPanel::Retranslate),
                                        false, TextId::MAIN_LBL_PRINTERNAME);
       },
       4, 3, TextId::MAIN_LBL_PRINTERNAME},
      {"another member of the same object",
       [&] {
         // Another member of the same object is a separate entry.
         m_registry.TranslateByCallback(MakeTranslationCallback(panel, &SelfTranslatingPanel::Other), false,
                                        TextId::MAIN_BTN_ADD);
       },
       5, 4, TextId::MAIN_BTN_ADD},
      {"nothing: no window", [&] { m_registry.TranslateControl(nullptr, TextId::MAIN_BTN_ADD); }, 5, 4,
       TextId::MAIN_BTN_ADD},
      {"nothing: no list", [&] { m_registry.AddTranslatedColumn(nullptr, TextId::MAIN_BTN_ADD); }, 5, 4,
       TextId::MAIN_BTN_ADD},
      {"nothing: a column entry without column",
       [&] { m_registry.RegisterTranslation(ColumnEntry(list, -1, TextId::MAIN_BTN_ADD)); }, 5, 4,
       TextId::MAIN_BTN_ADD},
      {"nothing: an invalid callback",
       [&] {
         // A callback on a null object is refused: it returns empty text and adds no entry.
         const wxString text = m_registry.TranslateByCallback(
             MakeTranslationCallback<SelfTranslatingPanel>(nullptr, &SelfTranslatingPanel::Retranslate), true,
             TextId::MAIN_BTN_ADD);
         EXPECT_TRUE(text.empty());
       },
       5, 4, TextId::MAIN_BTN_ADD},
  };
  // After each step the entry count and the id in that step's slot must match the table.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.step();
    const auto& entries = m_registry.GetEntries();
    ASSERT_EQ(entries.size(), s.entries);
    EXPECT_EQ(entries[s.slot].textId, s.slotId);
  }
  const auto& entries = m_registry.GetEntries();
  // Each AddTranslatedColumn takes the list's next column index, 0 and then 1.
  EXPECT_EQ(entries[1].column, 0);
  EXPECT_EQ(entries[2].column, 1);
  // Registering sets the label at once, from the latest id.
  EXPECT_EQ(button->GetLabel(), "Printer Name");
  EXPECT_EQ(list->GetColumnTitle(1), "Printer Name");
  EXPECT_EQ(panel->calls, 0) << "registered without running";
}

// One language change relabels a button, a wrapped text and a callback in
// place; destroyed windows leave no entry and the next change touches nothing
// of theirs.
TEST_F(TranslationRegistryTest, SwitchingLanguageRelabelsInPlaceAndForgetsDestroyedWindows) {
  // A fixed size lets the stretched static text be narrower than its text, so the text wraps.
  TestFrame f(wxSize(300, 300));
  auto* button = new wxButton(f.panel(), wxID_ANY, "x");
  auto* wrapped = new wxStaticText(f.panel(), wxID_ANY, "x");
  auto* panel = new SelfTranslatingPanel(f.panel());
  auto* list = new QvCcListCtrl(f.panel(), wxID_ANY);
  f.sizer()->Add(button);
  f.sizer()->Add(wrapped, 1, wxEXPAND);
  f.sizer()->Add(panel);
  f.sizer()->Add(list, 1, wxEXPAND);
  f.panel()->Layout();
  // Events are handled before registering, so the text wraps at its laid-out width.
  PumpEvents();

  // TranslateControl returns the window it was given.
  EXPECT_EQ(m_registry.TranslateControl(button, TextId::MAIN_BTN_ADD), button);
  m_registry.TranslateControl(wrapped, TextId::MSG_LBL_HOTFOLDERSUSPEND);
  // true runs the callback at once; the text returned is the one it produced.
  EXPECT_EQ(m_registry.TranslateByCallback(MakeTranslationCallback(panel, &SelfTranslatingPanel::Retranslate),
                                           true, TextId::TASKBAR_LBL_BALLONTEXT_NORMAL),
            "Status: Monitoring");
  EXPECT_EQ(panel->calls, 1) << "run at once";
  // The returned value is the index of the new column.
  EXPECT_EQ(m_registry.AddTranslatedColumn(list, TextId::MAIN_LBL_PRINTERNAME), 0);
  // A column index the list does not have is passed over.
  m_registry.RegisterTranslation(ColumnEntry(list, 1, TextId::MAIN_BTN_ADD));
  ASSERT_EQ(m_registry.GetEntries().size(), 5u);
  EXPECT_EQ(button->GetLabel(), "Add");
  EXPECT_TRUE(wrapped->GetLabel().Contains("\n")) << "a long text wraps to the stretched width";

  // SelectLanguage only changes the current language; SetLanguage relabels every entry and calls
  // the registry's callback once.
  SelectLanguage(kGerman);
  m_registry.SetLanguage();
  EXPECT_EQ(m_applied, 1);
  EXPECT_EQ(button->GetLabel(), wxString::FromUTF8("Hinzufügen"));
  const wxString german = TextIn(kGerman, TextId::MSG_LBL_HOTFOLDERSUSPEND);
  wxString shown = wrapped->GetLabel();
  // Line breaks are turned back into spaces, so the words can be compared apart from where they
  // wrap.
  shown.Replace("\n", " ");
  EXPECT_EQ(shown, german) << "the German text, wrapped";
  EXPECT_TRUE(wrapped->GetLabel().Contains("\n"));
  EXPECT_EQ(panel->calls, 2);
  EXPECT_EQ(panel->text, wxString::FromUTF8("Status: Überwachung aktiv"));
  EXPECT_EQ(list->GetColumnCount(), 1) << "no column was added for the index beyond the list";

  // The button and the callback's window go; their entries with them.
  button->Destroy();
  panel->Destroy();
  const auto& entries = m_registry.GetEntries();
  // What remains: the wrapped text and the list's two column entries.
  ASSERT_EQ(entries.size(), 3u);
  for (const TranslationEntry& entry : entries) {
    EXPECT_NE(entry.kind, TranslationKind::Callback);
    EXPECT_NE(entry.window, static_cast<wxWindow*>(button));
  }
  SelectLanguage(0);
  // This change must not touch the destroyed windows; only the remaining entries are relabelled.
  m_registry.SetLanguage();
  EXPECT_EQ(m_applied, 2);
  shown = wrapped->GetLabel();
  shown.Replace("\n", " ");
  EXPECT_EQ(shown, TextIn(0, TextId::MSG_LBL_HOTFOLDERSUSPEND));
}

TEST_F(TranslationRegistryTest, SwitchingLanguageRetitlesListColumns) {
  TestFrame f;
  auto* list = new QvCcListCtrl(f.panel(), wxID_ANY);

  m_registry.AddTranslatedColumn(list, TextId::MAIN_LBL_PRINTERNAME);
  m_registry.AddTranslatedColumn(list, TextId::MAIN_BTN_ADD);
  // The list has two columns, so index 2 is passed over and no third column appears.
  m_registry.RegisterTranslation(ColumnEntry(list, 2, TextId::MAIN_BTN_ADD));

  SelectLanguage(kGerman);
  m_registry.SetLanguage();
  EXPECT_EQ(list->GetColumnTitle(0), "Druckername");
  EXPECT_EQ(list->GetColumnTitle(1), wxString::FromUTF8("Hinzufügen"));
  EXPECT_EQ(list->GetColumnCount(), 2);
}

// A plain static text wraps only when it stretches in its sizer, and wraps
// again when its width changes.
TEST_F(TranslationRegistryTest, StaticTextsWrapOnlyWhenTheyStretch) {
  // Only a stretched, left-aligned text that resizes itself is wrapped; each other case keeps its
  // one-line label.
  const struct {
    const char* what;
    int proportion;
    long style;
    bool wraps;
  } cases[] = {
      {"stretching", 1, 0, true},
      {"proportion 0", 0, 0, false},
      {"no auto-resize", 1, wxST_NO_AUTORESIZE, false},
      {"centred", 1, wxALIGN_CENTRE_HORIZONTAL, false},
      {"right-aligned", 1, wxALIGN_RIGHT, false},
      {"centred vertically", 1, wxALIGN_CENTRE_VERTICAL, false},
  };
  const wxString english = TextIn(0, TextId::MSG_LBL_HOTFOLDERSUSPEND);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uses a new frame, so an earlier case's width or wrapping cannot carry over.
    TestFrame f(wxSize(400, 300));
    auto* text = new wxStaticText(f.panel(), wxID_ANY, "x", wxDefaultPosition, wxDefaultSize, c.style);
    f.sizer()->Add(text, c.proportion, wxEXPAND);
    f.panel()->Layout();
    PumpEvents();
    m_registry.TranslateControl(text, TextId::MSG_LBL_HOTFOLDERSUSPEND);
    if (!c.wraps) {
      EXPECT_EQ(text->GetLabel(), english);
      continue;
    }
    const int lines = text->GetLabel().Freq('\n') + 1;
    EXPECT_GT(lines, 1);
    // The label is exactly what WrapTextForWindow makes at the text's client width with no extra
    // margin.
    EXPECT_EQ(text->GetLabel(), WrapTextForWindow(text, english, text->GetClientSize().x, 0));

    // Narrowing the frame must wrap the text again; the wait ends once it has more lines than
    // before.
    ASSERT_TRUE(f.ResizeClient(wxSize(200, 300)));
    ASSERT_TRUE(PumpUntil([&] { return text->GetLabel().Freq('\n') + 1 > lines; }))
        << "a narrower text wraps into more lines";
    wxString shown = text->GetLabel();
    shown.Replace("\n", " ");
    EXPECT_EQ(shown, english);
  }
}

TEST_F(TranslationRegistryTest, TheChoiceIsStoredUnlessItIsTheDefault) {
  TestFrame f;
  auto* button = new wxButton(f.panel(), wxID_ANY, "x");
  m_registry.TranslateControl(button, TextId::MAIN_BTN_ADD);
  // Whatever language is not the default: 0, or 2 when 2 is the default.
  const int fallback = GetDefaultLanguage() == kGerman ? 0 : kGerman;

  SelectLanguage(fallback);
  m_registry.SetLanguage();
  EXPECT_EQ(StoredLanguage(), std::optional<std::uint32_t>(fallback));

  SelectLanguage(GetDefaultLanguage());
  m_registry.SetLanguage();
  // Choosing the default deletes the stored value instead of writing it.
  EXPECT_EQ(StoredLanguage(), std::nullopt) << "the default language removes the value";
  EXPECT_EQ(button->GetLabel(), TextIn(GetDefaultLanguage(), TextId::MAIN_BTN_ADD));

  // A store whose folders cannot be made (a file stands where they would go)
  // stores nothing; the labels switch all the same.
  const std::string blocker = m_dir.Write("blocker", "not a folder");
  SetStoreFolders(blocker + "/config", blocker + "/config-dirs");
  SelectLanguage(fallback);
  m_registry.SetLanguage();
  EXPECT_EQ(button->GetLabel(), TextIn(fallback, TextId::MAIN_BTN_ADD));
  // The callback runs even when nothing could be stored.
  EXPECT_EQ(m_applied, 3);
  SetStoreFolders(m_dir / "config", m_dir / "config-dirs");
  // With the store pointed back at its first folders, nothing from the blocked store was written
  // there.
  EXPECT_EQ(StoredLanguage(), std::nullopt);
}

}  // namespace

}  // namespace corvada
