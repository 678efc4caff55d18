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
#include <memory>

#include "engine/plugin_host.h"
#include "engine/printer_model.h"
#include "plugins/generic_pjl_core.h"

namespace corvada {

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

// As WhenDialogShown, but only while the returned watch is kept: a dialog
// that never shows leaves nothing behind that acts on a later one.
using DialogAct = std::function<void(wxDialog&)>;
void WatchForDialog(std::weak_ptr<DialogAct> act) {
  wxTheApp->CallAfter([act] {
    const std::shared_ptr<DialogAct> live = act.lock();
    if (!live) return;
    if (wxDialog* dialog = FindPluginDialog())
      (*live)(*dialog);
    else
      WatchForDialog(act);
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

// OK is the go-ahead whether or not anything changed (read-only too: the
// values stay); only Cancel answers false. The dialog shows the name it got.
TEST_F(GenericPjlDialogTest, OkConfirmsAsItIsAndOnlyCancelRefuses) {
  struct Case {
    const char* what;
    bool readOnly;
    int button;
    bool edit;
    bool answer;
  };
  const Case cases[] = {
      {"cancel", false, wxID_CANCEL, true, false},
      {"OK without a change", false, wxID_OK, false, true},
      {"read-only OK", true, wxID_OK, true, true},
      {"read-only cancel", true, wxID_CANCEL, false, false},
  };
  for (const Case& c : cases) {
    bool enabled = true;
    wxString shownName;
    WhenDialogShown([&c, &enabled, &shownName](wxDialog& dialog) {
      auto* copies = Control<wxSpinCtrl>(dialog, "PLUGIN_SPIN_COPIES");
      enabled = copies->IsEnabled();
      shownName = Control<wxTextCtrl>(dialog, "PLUGIN_TXT_NAME")->GetValue();
      if (c.edit) copies->SetValue(9);
      dialog.EndModal(c.button);
    });
    std::u16string name = u"Draft";
    EXPECT_EQ(m_plugin->ShowSettingsDialog(kPrinter, 0, name, m_data, c.readOnly), c.answer) << c.what;
    EXPECT_EQ(enabled, !c.readOnly) << c.what;
    EXPECT_EQ(shownName, "Draft") << c.what;
    EXPECT_EQ(name, u"Draft") << c.what;
    EXPECT_EQ(Settings(), (GenericPjlSettings{1, true})) << c.what;
  }
}

// The dialog lives in a module beside the plug-in: a copy of the plug-in
// without it, or with one that others could have changed, shows nothing and
// changes nothing; a trusted module beside the copy shows the dialog.
TEST_F(GenericPjlDialogTest, DialogModuleComesOnlyFromBesideThePluginAndTrusted) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    bool withModule;
    fs::perms moduleMode;
    bool shown;
  };
  const Case cases[] = {
      {"no module", false, fs::perms::none, false},
      {"module writable by others", true, fs::perms::owner_all | fs::perms::others_write, false},
      {"module writable by the group", true, fs::perms::owner_all | fs::perms::group_write, false},
      {"trusted module", true, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read, true},
  };
  const fs::path built = fs::path(GENERIC_PJL_PLUGIN).parent_path() / GENERIC_PJL_DIALOG_FILE;
  int round = 0;
  for (const Case& c : cases) {
    const fs::path folder = m_root / ("copy" + std::to_string(round++));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(GENERIC_PJL_PLUGIN, folder / fs::path(GENERIC_PJL_PLUGIN).filename());
    if (c.withModule) {
      fs::copy_file(built, folder / GENERIC_PJL_DIALOG_FILE);
      fs::permissions(folder / GENERIC_PJL_DIALOG_FILE, c.moduleMode);
    }
    PluginHandlePtr copy = GetPluginForLibrary((folder / fs::path(GENERIC_PJL_PLUGIN).filename()).string());
    ASSERT_TRUE(copy) << c.what;
    bool shown = false;
    auto watch = std::make_shared<DialogAct>([&shown](wxDialog& dialog) {
      shown = true;
      Control<wxSpinCtrl>(dialog, "PLUGIN_SPIN_COPIES")->SetValue(7);
      dialog.EndModal(wxID_OK);
    });
    WatchForDialog(watch);
    std::u16string name = u"Draft";
    EXPECT_EQ(copy->ShowSettingsDialog(kPrinter, Parent(), name, m_data, false), c.shown) << c.what;
    watch.reset();
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_EQ(name, u"Draft") << c.what;
    EXPECT_EQ(Settings(), (GenericPjlSettings{c.shown ? std::uint16_t{7} : std::uint16_t{1}, true}))
        << c.what;
    const std::vector<std::uint8_t> block = EncodeGenericPjlSettings({1, true});
    m_data.Assign(block.data(), block.size());
  }
}

// Plug-ins go before wxWidgets and static destruction, as in the program.
class UnloadPluginsAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { UnloadAllPlugins(); }
};
[[maybe_unused]] auto* const g_unload = ::testing::AddGlobalTestEnvironment(new UnloadPluginsAtEnd);

}  // namespace corvada
