// The reference plug-in's settings dialog, shown through the host under a
// real (virtual) display and driven as a user would.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/plugin_host.h"
#include "engine/printer_model.h"
#include "plugins/generic_pjl_core.h"

namespace {

const PrinterIdentity kPrinter(u"Office", u"office-queue", PrinterKind::Local);

wxDialog* FindPluginDialog() {
  for (wxWindow* window : wxTopLevelWindows)
    if (window->GetName() == "PLUGIN_DLG_GENERICPJL" && window->IsShown())
      return dynamic_cast<wxDialog*>(window);
  return nullptr;
}

// Runs act on the plug-in's dialog once it is shown (from inside its modal loop).
void WhenDialogShown(std::function<void(wxDialog&)> act) {
  wxTheApp->CallAfter([act] {
    if (wxDialog* dialog = FindPluginDialog())
      act(*dialog);
    else
      WhenDialogShown(act);
  });
}

template <typename T>
T* Control(wxDialog& dialog, const char* name) {
  return dynamic_cast<T*>(wxWindow::FindWindowByName(name, &dialog));
}

class GenericPjlDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/plugin-dialog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    setenv("XDG_CONFIG_DIRS", (m_root / "machine").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "user").c_str(), 1);
    m_plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
    ASSERT_TRUE(m_plugin);
    m_frame = new wxFrame(nullptr, wxID_ANY, "Host");
    m_frame->Show();
    const std::vector<std::uint8_t> block = EncodeGenericPjlSettings({1, true});
    m_data.Assign(block.data(), block.size());
  }
  void TearDown() override {
    if (m_frame) m_frame->Destroy();
    std::filesystem::remove_all(m_root);
  }

  PluginWindowHandle Parent() const { return reinterpret_cast<PluginWindowHandle>(m_frame->GetHandle()); }
  GenericPjlSettings Settings() const { return *DecodeGenericPjlSettings(m_data.data(), m_data.size()); }

  std::filesystem::path m_root;
  PluginHandlePtr m_plugin;
  wxFrame* m_frame = nullptr;
  ByteBuffer m_data;
};

}  // namespace

TEST_F(GenericPjlDialogTest, OkTakesTheEditedSettingsAndName) {
  wxWindow* parent = nullptr;
  WhenDialogShown([&parent](wxDialog& dialog) {
    parent = dialog.GetParent();
    Control<wxSpinCtrl>(dialog, "PLUGIN_SPIN_COPIES")->SetValue(5);
    Control<wxCheckBox>(dialog, "PLUGIN_CHK_DOCNAME")->SetValue(false);
    Control<wxTextCtrl>(dialog, "PLUGIN_TXT_NAME")->SetValue(wxString::FromUTF8("Entwurf Größe"));
    dialog.EndModal(wxID_OK);
  });
  std::u16string name = u"Draft";
  EXPECT_TRUE(m_plugin->ShowSettingsDialog(kPrinter, Parent(), name, m_data, false));
  EXPECT_EQ(parent, m_frame);
  EXPECT_EQ(name, u"Entwurf Größe");
  EXPECT_EQ(Settings(), (GenericPjlSettings{5, false}));
}

TEST_F(GenericPjlDialogTest, CancelReadOnlyOrNoChangeLeaveEverything) {
  struct Case {
    const char* what;
    bool readOnly;
    int button;
    bool edit;
  };
  const Case cases[] = {
      {"cancel", false, wxID_CANCEL, true},
      {"read-only", true, wxID_CLOSE, true},
      {"OK without a change", false, wxID_OK, false},
  };
  for (const Case& c : cases) {
    bool enabled = true;
    WhenDialogShown([&c, &enabled](wxDialog& dialog) {
      auto* copies = Control<wxSpinCtrl>(dialog, "PLUGIN_SPIN_COPIES");
      enabled = copies->IsEnabled();
      if (c.edit) copies->SetValue(9);
      dialog.EndModal(c.button);
    });
    std::u16string name = u"Draft";
    EXPECT_FALSE(m_plugin->ShowSettingsDialog(kPrinter, 0, name, m_data, c.readOnly)) << c.what;
    EXPECT_EQ(enabled, !c.readOnly) << c.what;
    EXPECT_EQ(name, u"Draft") << c.what;
    EXPECT_EQ(Settings(), (GenericPjlSettings{1, true})) << c.what;
  }
}

namespace {
class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};
}  // namespace

// GTK and the libraries under it keep caches (fonts, type registrations) for
// the life of the process and never free them; LeakSanitizer is to report ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n"
         "leak:libatk\n"
         "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery only lists the tests and must not need a display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 2;
  const int result = RUN_ALL_TESTS();
  // Plug-ins go before wxWidgets and static destruction, as in the program.
  UnloadAllPlugins();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
