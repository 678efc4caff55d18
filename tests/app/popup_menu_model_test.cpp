// The pop-up menu as data: numbering in both callers' forms, what a single
// file adds, and printers that cannot take the files or have no plug-in.
#include "app/headless/popup_menu_model.h"

#include <gtest/gtest.h>

#include "tests/common/scratch_dir.h"
#include "tests/engine/fake_plugin_handle.h"

namespace corvada {

namespace {

using Type = PopupMenuItem::Type;

// Filter mask given to a FakePluginHandle; SetUp checks that FileTypeList lists pdf first for it,
// and the tests rely on a plug-in with this mask taking a.pdf but turning down b.txt.
constexpr std::uint32_t kPdfOnly = 0x008;

// Copies the characters of text byte for byte into a ByteBuffer, which serves as a setting's
// payload.
ByteBuffer Bytes(std::string_view text) {
  ByteBuffer buffer;
  buffer.Assign(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return buffer;
}

// Local printer whose identity repeats name in both name fields; a null plugin gives a printer
// with no plug-in.
PrinterEntryPtr Printer(const std::u16string& name, PluginHandlePtr plugin) {
  return MakeLocalPrinterEntry(PrinterIdentity(name, name, PrinterKind::Local), std::move(plugin));
}

// Ids of the items in menu order, submenus with their children first.
std::vector<int> Ids(const std::vector<PopupMenuItem>& items) {
  std::vector<int> ids;
  for (const PopupMenuItem& item : items) {
    // Children come before their parent, so a submenu with id 4 and children 2 and 3 gives {2, 3,
    // 4}.
    const std::vector<int> children = Ids(item.children);
    ids.insert(ids.end(), children.begin(), children.end());
    ids.push_back(item.id);
  }
  return ids;
}

class PopupMenuModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the fixture early if kPdfOnly no longer maps to pdf first, since every case below
    // depends on it.
    ASSERT_EQ(FileTypeList(kPdfOnly).GetEntries().front().extension, u"pdf");
    m_pdf = m_dir.Write("a.pdf", "%PDF");
    m_txt = m_dir.Write("b.txt", "text");
  }
  ScratchDir m_dir;
  std::string m_pdf;
  std::string m_txt;
};

TEST_F(PopupMenuModelTest, NumbersItemsInBothFormsAndMapsThem) {
  PrinterEntryPtr office = Printer(u"R&D Office", std::make_shared<FakePluginHandle>(0x3FF));
  // One user setting, so the printer's submenu holds it after Default Settings.
  ASSERT_TRUE(office->AddOrUpdateSetting("8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E11", u"Duplex", u"me", Bytes("d"),
                                         SettingKind::User));
  const std::string id = office->GetIdentity().ToIdString();

  struct Case {
    int start;
    std::vector<int> ids;  // printer item, two settings, submenu
    int last;
  };
  // A start of -1 numbers from 1, a start of 100 from 102; the returned value is the last command
  // id (3 or 104), one below the submenu's own id.
  for (const Case& c : {Case{-1, {1, 2, 3, 4}, 3}, Case{100, {102, 103, 104, 105}, 104}}) {
    SCOPED_TRACE(c.start);
    PopupMenuModel menu;
    // Entry 7 is stale and must be gone after the fill.
    PopupMenuMap map{{7, {}}};
    EXPECT_EQ(FillPrinterPopupMenu({office}, {m_pdf}, c.start, &menu, map), c.last);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].label, u"R&D Office\u2026");
    EXPECT_EQ(menu.items[1].type, Type::Submenu);
    EXPECT_EQ(menu.items[1].label, u"R&D Office");
    ASSERT_EQ(menu.items[1].children.size(), 2u);
    EXPECT_EQ(menu.items[1].children[0].label, u"Default Settings");
    EXPECT_EQ(menu.items[1].children[1].label, u"Duplex");
    EXPECT_EQ(Ids({menu.items[0]}).front(), c.ids[0]);
    EXPECT_EQ(Ids(menu.items[1].children), (std::vector<int>{c.ids[1], c.ids[2]}));
    EXPECT_EQ(menu.items[1].id, c.ids[3]);

    // Kind 1 is the printer's own command with an empty setting id, kind 0 a setting command; the
    // submenu id (c.ids[3]) has no entry.
    const PopupMenuMap expected{{c.ids[0], {1, id, ""}},
                                {c.ids[1], {0, id, std::string(kDefaultSettingId)}},
                                {c.ids[2], {0, id, "8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E11"}}};
    EXPECT_EQ(map, expected) << "the old map is cleared; submenus are not commands";
  }
}

TEST_F(PopupMenuModelTest, TwoFilesGiveOnlySettingSubmenus) {
  PopupMenuModel menu;
  PopupMenuMap map;
  const int last = FillPrinterPopupMenu({Printer(u"A", std::make_shared<FakePluginHandle>(0x3FF))},
                                        {m_pdf, m_txt}, -1, &menu, map);
  ASSERT_EQ(menu.items.size(), 1u);
  EXPECT_EQ(menu.items[0].type, Type::Submenu);
  // With two files there is no printer command: the single child gets 1, the submenu 2, and 1 is
  // returned as the last command.
  EXPECT_EQ(Ids(menu.items), (std::vector<int>{1, 2}));
  EXPECT_EQ(last, 1);
  // All map entries are setting commands.
  for (const auto& [id, entry] : map) EXPECT_EQ(entry.kind, 0) << id;
}

// A printer that takes none of the files is there but disabled; a printer
// without plug-in keeps its separator (two in a row) and adds nothing else.
TEST_F(PopupMenuModelTest, UnsuitablePrintersAreDisabledOrLeaveOnlyTheirSeparator) {
  PrinterEntryList printers = {Printer(u"A", std::make_shared<FakePluginHandle>(kPdfOnly)),
                               Printer(u"B", nullptr),
                               Printer(u"C", std::make_shared<FakePluginHandle>(0x3FF))};
  PopupMenuModel menu;
  PopupMenuMap map;
  const int last = FillPrinterPopupMenu(printers, {m_txt}, -1, &menu, map);

  std::vector<Type> types;
  for (const PopupMenuItem& item : menu.items) types.push_back(item.type);
  EXPECT_EQ(types, (std::vector<Type>{Type::Command, Type::Submenu, Type::Separator, Type::Separator,
                                      Type::Command, Type::Submenu}));
  // For A, the command, the submenu and the submenu's child are all disabled, yet they are still
  // numbered.
  EXPECT_FALSE(menu.items[0].enabled);
  EXPECT_FALSE(menu.items[1].enabled);
  EXPECT_FALSE(menu.items[1].children[0].enabled);
  EXPECT_TRUE(menu.items[4].enabled);
  EXPECT_TRUE(menu.items[5].children[0].enabled);
  // A: 1, 2, 3; separators use 4 and 5; C: 6, 7, 8.
  EXPECT_EQ(menu.items[4].id, 6);
  EXPECT_EQ(menu.items[5].id, 8);
  EXPECT_EQ(last, 7);
  EXPECT_EQ(menu.rejectingFilters, 1) << "only A turned the file down";
}

TEST_F(PopupMenuModelTest, NoMenuOrNoPrintersReturnsTheStart) {
  PopupMenuMap map{{1, {}}};
  PopupMenuModel menu;
  // A null menu returns the start unchanged and still clears the map.
  EXPECT_EQ(FillPrinterPopupMenu({Printer(u"A", std::make_shared<FakePluginHandle>(0x3FF))}, {m_pdf}, 5,
                                 nullptr, map),
            5);
  EXPECT_TRUE(map.empty());
  // With no printers the start comes back unchanged and no item is added.
  EXPECT_EQ(FillPrinterPopupMenu({}, {m_pdf}, -1, &menu, map), -1);
  EXPECT_TRUE(menu.items.empty());
}

}  // namespace

}  // namespace corvada
