// The handler library as a file manager and the installer use it: loaded
// from a folder laid out as installed, through its four exports and the
// interfaces they hand out, and through its host program.
#include "shellext/context_menu.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/text_table.h"
#include "shellext/com.h"
#include "tests/shellext/loaded_handler.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;

// Walks the item and all its children recursively and returns the largest id found. The menu tests
// use it to check the count that QueryContextMenu reports: a top item 100 whose deepest child is
// 105 gives 105, so the expected result is success code 105 - 100 + 1 = 6.
int HighestId(const PopupMenuItem& item) {
  int highest = item.id;
  for (const PopupMenuItem& child : item.children) highest = std::max(highest, HighestId(child));
  return highest;
}

// Puts a space and single quotes around each argument, so {"query", "/t/b c.pdf"} becomes "
// 'query' '/t/b c.pdf'" and the shell that popen starts hands the host one argument per element,
// blanks included.
std::string Command(std::vector<std::string> argv) {
  std::string line;
  for (const std::string& arg : argv) line += " '" + arg + "'";
  return line;
}

// Runs the host beside the library; its exit code and output.
std::pair<int, std::string> RunHost(const HandlerFolder& folder, const std::vector<std::string>& arguments) {
  // The host program is found in the folder's lib directory, where the handler library sits, and
  // the quoted arguments follow it.
  std::string command = "'" + folder.lib() + "/corvada-hot-folder-shellext-host'" + Command(arguments);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // pclose waits for the host to end. WEXITSTATUS is read only after a normal exit, so a host
  // ended by a signal is reported as -1.
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Children of this process that ended and were not waited for.
int ZombieChildren() {
  int zombies = 0;
  const std::string self = std::to_string(::getpid());
  // Every /proc entry is tried. Entries that are not processes, or processes that ended meanwhile,
  // have no readable stat line and are skipped by the getline check.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name in a stat line sits in parentheses and may hold spaces or ')' itself, so
    // the fields are taken after the last ')'. The substring from close + 2 skips ") " and starts
    // at the state letter, followed by the parent pid.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self && state == "Z") ++zombies;
  }
  return zombies;
}

// Each test gets a fresh HandlerFolder. TearDown calls StopLoadedLibraries after every test, the
// same step the loop in the no-program test takes before another folder sets up its environment.
class HandlerTest : public ::testing::Test {
 protected:
  void TearDown() override { StopLoadedLibraries(); }
  HandlerFolder m_folder;
};

TEST_F(HandlerTest, ClassFactoryAndModuleCountAnswerAsTheInterfaceDemands) {
  const Library library = Load(m_folder);
  // An unknown class id. The out pointer is preset to a non-null value so the check below proves
  // the export clears it on refusal, and canUnloadNow stays S_OK because no factory was created.
  const Guid other = {0xB2643298, 0xEDB6, 0x4A9A, {0xB5, 0x65, 0x68, 0x18, 0xCE, 0x79, 0xDF, 0x61}};
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(static_cast<unsigned>(library.getClassObject(other, IID_IClassFactory, &object)), 0x80040111u);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(library.canUnloadNow(), S_OK) << "no factory was left behind";
  EXPECT_EQ(static_cast<unsigned>(
                library.getClassObject(CLSID_CorvadaContextMenuHandler, IID_IContextMenu, &object)),
            0x80004002u);
  EXPECT_EQ(library.canUnloadNow(), S_OK);

  // While a factory from Factory lives, canUnloadNow answers S_FALSE.
  IClassFactory* factory = Factory(library);
  EXPECT_EQ(library.canUnloadNow(), S_FALSE) << "a factory lives";
  // Passing the factory itself as the outer object asks for aggregation, which is refused. Asking
  // CreateInstance for IClassFactory is refused with another code, and the out pointer is left
  // null.
  IUnknown* outer = factory;
  EXPECT_EQ(static_cast<unsigned>(factory->CreateInstance(outer, IID_IUnknown, &object)), 0x80040110u);
  EXPECT_EQ(static_cast<unsigned>(factory->CreateInstance(nullptr, IID_IClassFactory, &object)), 0x80004002u);
  EXPECT_EQ(object, nullptr);
  // LockServer(true) keeps the library from unloading even after the only factory is released.
  EXPECT_EQ(factory->LockServer(true), S_OK);
  factory->Release();
  EXPECT_EQ(library.canUnloadNow(), S_FALSE) << "the server is locked";

  factory = Factory(library);
  IContextMenu* menu = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
  // Unlocking alone is not enough here: the handler object created above still holds the library.
  EXPECT_EQ(factory->LockServer(false), S_OK);
  factory->Release();
  EXPECT_EQ(library.canUnloadNow(), S_FALSE) << "a handler object lives";
  IShellExtInit* init = nullptr;
  // QueryInterface adds a reference to the same count the menu holds. Releasing the menu leaves 1,
  // releasing init leaves 0, and only then may the library unload.
  EXPECT_EQ(menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
  EXPECT_EQ(menu->Release(), 1u) << "both interfaces share one count";
  EXPECT_EQ(init->Release(), 0u);
  EXPECT_EQ(library.canUnloadNow(), S_OK);
}

TEST_F(HandlerTest, ExportsOnlyTheFourEntryPointsAndLinksNoGuiToolkit) {
  auto [code, symbols] = std::pair<int, std::string>{};
  {
    // nm -D --defined-only lists the dynamic symbols the library defines. The third field of each
    // line is the name, and the names are sorted so the comparison does not depend on nm's order.
    std::FILE* pipe = ::popen(("nm -D --defined-only '" + std::string(VELTRIX_LIBRARY) + "'").c_str(), "r");
    char line[512];
    std::vector<std::string> names;
    while (std::fgets(line, sizeof line, pipe)) {
      std::istringstream fields(line);
      std::string address, type, name;
      fields >> address >> type >> name;
      names.push_back(name);
    }
    ::pclose(pipe);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                               "DllUnregisterServer"}));
  }
  for (const char* file : {VELTRIX_LIBRARY, NAUTILUS_EXTENSION}) {
    // ldd lists the shared libraries each file needs. Both files must link libc, and neither may
    // need any of the GUI toolkit libraries named below.
    std::FILE* pipe = ::popen(("ldd '" + std::string(file) + "'").c_str(), "r");
    std::string output;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) output += line;
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_NE(output.find("libc.so"), std::string::npos) << output;
    for (const char* toolkit : {"libgtk-3", "libgdk-3", "libwx_gtk"})
      EXPECT_EQ(output.find(toolkit), std::string::npos) << file << " needs " << toolkit;
  }
}

TEST_F(HandlerTest, MenuQueryFollowsTheFlagRulesAndItsIdRange) {
  // With the program installed and one printer stored, an item can appear at all. The cases show
  // it appears with files selected unless CMF_DEFAULTONLY is set, or CMF_NOVERBS is set without
  // CMF_EXPLORE.
  m_folder.InstallProgram();
  m_folder.StorePrinter(u"Press Room", u"192.168.10.20", 0x3FF);
  const Library library = Load(m_folder);
  const std::string file = m_folder.File("a.pdf");

  struct Case {
    const char* name;
    unsigned flags;
    bool withFiles;
    bool item;
  };
  const Case cases[] = {
      {"normal", CMF_NORMAL, true, true},
      {"verbs only", CMF_VERBSONLY, true, true},
      {"explore", CMF_EXPLORE, true, true},
      {"explore with no verbs", CMF_EXPLORE | CMF_NOVERBS, true, true},
      {"default only", CMF_DEFAULTONLY, true, false},
      {"default only while exploring", CMF_DEFAULTONLY | CMF_EXPLORE, true, false},
      {"no verbs alone", CMF_NOVERBS, true, false},
      {"no files", CMF_NORMAL, false, false},
  };
  for (const Case& c : cases) {
    IContextMenu* menu =
        Handler(library, c.withFiles ? std::vector<std::string>{file} : std::vector<std::string>{});
    PopupMenuModel model;
    // Ids may run from 100 to 200. Index 0 is the position the model is given.
    const HRESULT result = menu->QueryContextMenu(&model, 0, 100, 200, c.flags);
    if (c.item) {
      ASSERT_EQ(model.items.size(), 1u) << c.name;
      // Every id used lies in the range the result claims.
      EXPECT_EQ(result, MakeSuccessCode(HighestId(model.items[0]) - 100 + 1)) << c.name;
      EXPECT_EQ(model.items[0].id, 100) << c.name;
      EXPECT_EQ(model.items[0].label, u"Corvada Hot Folder") << c.name;
    } else {
      // Offering no item is still a success, with a count of zero.
      EXPECT_EQ(result, S_OK) << c.name;
      EXPECT_TRUE(model.items.empty()) << c.name;
    }
    menu->Release();
  }

  // One file, one printer with two settings: top 100, printer item 102,
  // settings 103 and 104, their submenu 105.
  IContextMenu* menu = Handler(library, {file});
  // Six ids are needed, 100 through 105, and 105 is the last one allowed, so all of them fit.
  PopupMenuModel fits;
  EXPECT_EQ(menu->QueryContextMenu(&fits, 0, 100, 105, CMF_NORMAL), MakeSuccessCode(6));
  PopupMenuModel tooSmall;
  // With 104 as the last id, the submenu's 105 does not fit. The query fails with a negative
  // result rather than handing out a partial menu.
  EXPECT_LT(menu->QueryContextMenu(&tooSmall, 0, 100, 104, CMF_NORMAL), 0);
  EXPECT_TRUE(tooSmall.items.empty()) << "no id beyond the last one given";
  menu->Release();
}

TEST_F(HandlerTest, NoRunnableProgramOrNoPrinterGivesNoItemAndFails) {
  struct Case {
    const char* name;
    bool program;
    fs::perms mode;
    bool printer;
  };
  // owner_all includes the owner's execute bit. The second case takes it away for every user.
  const fs::perms runnable = fs::perms::owner_all;
  const Case cases[] = {
      {"no program", false, runnable, true},
      // Refused even to root: no execute bit at all.
      {"program not executable", true, fs::perms::owner_read | fs::perms::owner_write, true},
      {"no printer", true, runnable, false},
  };
  for (const Case& c : cases) {
    HandlerFolder folder;
    if (c.program) {
      folder.InstallProgram();
      fs::permissions(folder.program(), c.mode);
    }
    if (c.printer) folder.StorePrinter(u"Press Room", u"192.168.10.20", 0x3FF);
    IContextMenu* menu = Handler(Load(folder), {folder.File("a.pdf")});
    PopupMenuModel model;
    // Ids 1 to 1000 leave plenty of room, so the E_FAIL comes from the missing program or printer,
    // not from the range.
    EXPECT_EQ(menu->QueryContextMenu(&model, 0, 1, 1000, CMF_NORMAL), E_FAIL) << c.name;
    EXPECT_TRUE(model.items.empty()) << c.name;
    menu->Release();
    StopLoadedLibraries();  // before the next folder changes the environment
  }
}

TEST_F(HandlerTest, HostShowsTheMenuAndStartsTheProgramWithOneArgumentPerElement) {
  m_folder.InstallProgram();
  const std::string press = m_folder.StorePrinter(u"Press Room", u"192.168.10.20", 0x3FF);
  m_folder.StorePrinter(u"Archive", u"192.168.10.30", 0);
  const std::string a = m_folder.File("a.pdf");
  const std::string b = m_folder.File("b c.pdf");

  // With one file, each printer gets an extra item ending in "…" (3 and 8) besides its submenu.
  // With the first id at 1 and the highest at 11, the result reports 11 - 1 + 1 = 0x0B.
  auto [code, output] = RunHost(m_folder, {"query", a});
  EXPECT_EQ(code, 0);
  // Network printers sort by name; the stored mask 0 disables every item.
  EXPECT_EQ(output,
            "result 0x0000000B\n"
            "1 Corvada Hot Folder\n"
            "  3 Archive / 192.168.10.30\u2026 (disabled)\n"
            "  6 Archive / 192.168.10.30 (disabled)\n"
            "    4 Default Settings (disabled)\n"
            "    5 Two copies (disabled)\n"
            "  -\n"
            "  8 Press Room / 192.168.10.20\u2026\n"
            "  11 Press Room / 192.168.10.20\n"
            "    9 Default Settings\n"
            "    10 Two copies\n");

  // With two files the "…" items are absent, so ids shift and the highest is 9, giving 0x00000009.
  std::tie(code, output) = RunHost(m_folder, {"query", a, b});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output,
            "result 0x00000009\n"
            "1 Corvada Hot Folder\n"
            "  5 Archive / 192.168.10.30 (disabled)\n"
            "    3 Default Settings (disabled)\n"
            "    4 Two copies (disabled)\n"
            "  -\n"
            "  9 Press Room / 192.168.10.20\n"
            "    7 Default Settings\n"
            "    8 Two copies\n");

  // "Default Settings" of Press Room for both files, then its printer item for one.
  std::tie(code, output) = RunHost(m_folder, {"invoke", "6", a, b});
  EXPECT_EQ(code, 0) << output;
  // Offset 7 from first id 1 is id 8 in the one-file menu, the "Press Room …" item. It starts the
  // program with /U: instead of a setting, whereas offset 6 in the two-file menu is id 7, Default
  // Settings, which passes /S: with that setting's id.
  std::tie(code, output) = RunHost(m_folder, {"invoke", "7", a});
  EXPECT_EQ(code, 0) << output;
  // The started program runs apart from the host, so the test waits until both argument records
  // exist before comparing them.
  ASSERT_TRUE(m_folder.WaitForRecords(2));
  EXPECT_EQ(m_folder.Records(),
            (std::vector<std::vector<std::string>>{
                {m_folder.program(), a, "/P:" + press, "/U:"},
                {m_folder.program(), a, b, "/P:" + press, "/S:00000000-0000-0000-0000-000000000001"},
            }));

  // A disabled command, an offset that is no command and a verb text start nothing.
  std::tie(code, output) = RunHost(m_folder, {"invoke", "0", a});
  // Offset 0 is id 1, the top popup, which is no command. The host prints the failure code and
  // exits with 1.
  EXPECT_EQ(output, "result 0x80004005\n");
  EXPECT_EQ(code, 1);
  IContextMenu* menu = Handler(Load(m_folder), {a});
  PopupMenuModel model;
  ASSERT_GE(menu->QueryContextMenu(&model, 0, 1, 100, CMF_NORMAL), 0);
  // The verb field carries the text "print" instead of an offset, which the handler refuses with
  // E_FAIL.
  const CommandInvokeInfo verb{sizeof(CommandInvokeInfo), 0, "print"};
  EXPECT_EQ(menu->InvokeCommand(&verb), E_FAIL);
  menu->Release();
  // None of the refused invocations added a record.
  EXPECT_EQ(m_folder.Records().size(), 2u);
}

TEST_F(HandlerTest, EachHandlerObjectStartsItsOwnSelection) {
  m_folder.InstallProgram();
  const std::string press = m_folder.StorePrinter(u"Press Room", u"192.168.10.20", 0x3FF);
  const Library library = Load(m_folder);
  const std::string a = m_folder.File("a.pdf");
  const std::string b = m_folder.File("b.pdf");
  const std::string c = m_folder.File("c.pdf");

  IContextMenu* first = Handler(library, {a});
  IContextMenu* second = Handler(library, {b, c});
  PopupMenuModel firstMenu, secondMenu;
  // The two handlers get different id ranges, starting at 10 and 500. Each item's id minus its
  // handler's first id is the offset Invoke takes.
  ASSERT_GE(first->QueryContextMenu(&firstMenu, 0, 10, 100, CMF_NORMAL), 0);
  ASSERT_GE(second->QueryContextMenu(&secondMenu, 0, 500, 600, CMF_NORMAL), 0);
  const PopupMenuItem* firstUser = FindItem(firstMenu.items[0], u"Two copies");
  const PopupMenuItem* secondUser = FindItem(secondMenu.items[0], u"Two copies");
  ASSERT_TRUE(firstUser && secondUser);

  EXPECT_EQ(Invoke(second, secondUser->id - 500), S_OK);
  EXPECT_EQ(Invoke(first, firstUser->id - 10), S_OK);
  ASSERT_TRUE(m_folder.WaitForRecords(2));
  const std::string setting = "/S:" + std::string(kUserSettingId);
  EXPECT_EQ(m_folder.Records(), (std::vector<std::vector<std::string>>{
                                    {m_folder.program(), a, "/P:" + press, setting},
                                    {m_folder.program(), b, c, "/P:" + press, setting},
                                }));
  first->Release();
  second->Release();

  // Both programs were waited for: none is left a zombie, and only then may
  // the library go.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls for up to 30 seconds. The library has to wait for the programs it started so no zombie
  // is left, and it reports unloadable only after that.
  while ((ZombieChildren() != 0 || library.canUnloadNow() != S_OK) &&
         std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ZombieChildren(), 0);
  EXPECT_EQ(library.canUnloadNow(), S_OK);
}

TEST_F(HandlerTest, AStartThatFailsSaysWhyAndTheItemGoes) {
  m_folder.InstallProgram();
  m_folder.StorePrinter(u"Press Room", u"192.168.10.20", 0x3FF);
  const Library library = Load(m_folder);
  const std::string file = m_folder.File("a.pdf");

  struct Case {
    const char* name;
    std::function<void()> spoil;
    int error;
  };
  const Case cases[] = {
      {"not executable any more",
       [&] { fs::permissions(m_folder.program(), fs::perms::owner_read | fs::perms::owner_write); }, EACCES},
      {"removed", [&] { fs::remove(m_folder.program()); }, ENOENT},
  };
  for (const Case& c : cases) {
    // The previous case spoiled the program, so it is installed again. QueryUntil polls until the
    // menu offers the item again before the next case starts.
    m_folder.InstallProgram();
    ASSERT_TRUE(QueryUntil(library, {file}, [](const PopupMenuModel& model) { return !model.items.empty(); }))
        << c.name;
    IContextMenu* menu = Handler(library, {file});
    PopupMenuModel model;
    ASSERT_GE(menu->QueryContextMenu(&model, 0, 1, 100, CMF_NORMAL), 0);
    // The program is spoiled after the menu was built, so the item is offered but the start fails.
    // Invoke returns the errno of that failure, turned into an HRESULT.
    c.spoil();
    EXPECT_EQ(Invoke(menu, FindItem(model.items[0], u"Two copies")->id - 1), HResultFromErrno(c.error))
        << c.name;
    menu->Release();
    EXPECT_TRUE(QueryUntil(library, {file}, [](const PopupMenuModel& model) { return model.items.empty(); }))
        << c.name << ": the item is no longer offered";
  }
  // Neither failed start ran the program, so no record was written.
  EXPECT_TRUE(m_folder.Records().empty());
}

TEST_F(HandlerTest, StoredFileTypesArePerPrinterAndASaveReachesTheMenu) {
  m_folder.InstallProgram();
  m_folder.StorePrinter(u"Alpha", u"192.168.10.20", 0x3FF);
  m_folder.StorePrinter(u"Beta", u"192.168.10.30", 0);  // the same plug-in file
  const Library library = Load(m_folder);
  const std::string file = m_folder.File("a.pdf");
  // Finds the printer's "…" item in the first menu and tells whether it is enabled. An empty menu
  // counts as not enabled.
  auto enabled = [](const PopupMenuModel& model, std::u16string_view printer) {
    const PopupMenuItem* item =
        model.items.empty() ? nullptr : FindItem(model.items[0], std::u16string(printer) + u"\u2026");
    return item && item->enabled;
  };
  const PopupMenuModel first = Query(library, {file});
  EXPECT_TRUE(enabled(first, u"Alpha / 192.168.10.20"));
  EXPECT_FALSE(enabled(first, u"Beta / 192.168.10.30"));

  // The program stored Beta's types later: the menu learns of it by itself.
  PrinterEntryList stored = LoadPrinters();
  ASSERT_EQ(stored.size(), 2u);
  // Beta keeps its library path but now gets Alpha's mask. After the save, QueryUntil polls the
  // already loaded library until Beta's item turns enabled, with no reload.
  stored[1]->SetStoredPlugin(stored[1]->GetStoredLibraryPath(), 0x3FF);
  ASSERT_TRUE(SavePrinters(stored));
  EXPECT_TRUE(QueryUntil(
      library, {file}, [&](const PopupMenuModel& model) { return enabled(model, u"Beta / 192.168.10.30"); }));
}

// The file manager waits for the menu: a print server that takes the
// connection and never answers costs the queues, not the menu.
TEST(SilentPrintServerTest, MenuStillComesWithTheStoredPrinters) {
  LoopbackPrinter silent;  // accepts and never says a word
  ASSERT_TRUE(silent.ok());
  HandlerFolder folder(true);
  // CUPS_SERVER points at the loopback printer, which accepts connections and never answers a
  // query.
  setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(silent.port())).c_str(), 1);
  folder.InstallProgram();
  folder.StorePrinter(u"Press Room", u"192.168.10.20", 0x3FF);
  IContextMenu* menu = Handler(Load(folder), {folder.File("a.pdf")});
  PopupMenuModel model;
  // The menu must still come, built from the stored printer alone.
  EXPECT_GE(menu->QueryContextMenu(&model, 0, 1, 100, CMF_NORMAL), 0);
  ASSERT_EQ(model.items.size(), 1u);
  EXPECT_NE(FindItem(model.items[0], u"Two copies"), nullptr);
  menu->Release();
  // A plain TEST has no TearDown, so the loaded library is stopped here.
  StopLoadedLibraries();
}

TEST_F(HandlerTest, MenuIsInTheStoredLanguage) {
  m_folder.InstallProgram();
  m_folder.StorePrinter(u"Press Room", u"192.168.10.20", 0x3FF);
  constexpr int kLanguage = 2;
  const std::u16string text = GetText(TextId::HOTFOLDER_LBL_DEFAULT, kLanguage);
  // If the chosen language's text matched language 0's, the FindItem check below would pass
  // without proving anything.
  ASSERT_NE(text, GetText(TextId::HOTFOLDER_LBL_DEFAULT, 0));
  ASSERT_TRUE(OpenAppSettings()->WriteUInt(kLanguage, ConfigKey(kKeyLanguage), -1));

  IContextMenu* menu = Handler(Load(m_folder), {m_folder.File("a.pdf")});
  PopupMenuModel model;
  ASSERT_GE(menu->QueryContextMenu(&model, 0, 1, 100, CMF_NORMAL), 0);
  EXPECT_EQ(model.items.at(0).label, u"Corvada Hot Folder") << "the program's name is never translated";
  EXPECT_NE(FindItem(model.items[0], text), nullptr);
  menu->Release();
}

TEST_F(HandlerTest, APluginIsNeverLoadedForTheMenuOrTheStart) {
  m_folder.InstallProgram();
  const fs::path marker = m_folder.dir() / "loaded";
  // The marker path is exported so a loaded plug-in would leave this file behind. Its absence
  // after the menu and the start shows no plug-in was loaded.
  setenv("CORVADA_LOAD_MARKER", marker.c_str(), 1);
  m_folder.StorePrinter(u"Marked", u"192.168.10.40", 0x3FF, MARKER_PLUGIN);
  IContextMenu* menu = Handler(Load(m_folder), {m_folder.File("a.pdf")});
  PopupMenuModel model;
  ASSERT_GE(menu->QueryContextMenu(&model, 0, 1, 100, CMF_NORMAL), 0);
  const PopupMenuItem* item = FindItem(model.items.at(0), u"Marked / 192.168.10.40\u2026");
  ASSERT_NE(item, nullptr) << "the printer is listed";
  EXPECT_TRUE(item->enabled);
  // Id minus first id 1 is the offset. The start succeeds and writes one record.
  EXPECT_EQ(Invoke(menu, item->id - 1), S_OK);
  menu->Release();
  ASSERT_TRUE(m_folder.WaitForRecords(1));
  EXPECT_FALSE(fs::exists(marker));
  unsetenv("CORVADA_LOAD_MARKER");
}

TEST_F(HandlerTest, RegistrationLinksTheExtensionAndUnregistrationRemovesOnlyThat) {
  const fs::path folder = m_folder.dir() / "extensions/nested";
  // The extension folder is redirected into the test folder. The other file placed there checks
  // that unregistering removes only this extension's link.
  setenv("CORVADA_NAUTILUS_EXTENSION_DIR", folder.c_str(), 1);
  fs::create_directories(folder);
  std::ofstream(folder / "libother-extension.so") << "another extension";
  const fs::path link = folder / kExtensionLibraryName;

  auto [code, output] = RunHost(m_folder, {"register"});
  EXPECT_EQ(output, "result 0x00000000\n");
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path(m_folder.lib()) / kExtensionLibraryName);
  // Registering again over an existing link still succeeds and leaves the link in place.
  EXPECT_EQ(RunHost(m_folder, {"register"}).second, "result 0x00000000\n") << "again replaces it";

  for (int round = 0; round < 2; ++round) {
    // Two rounds: the second unregister finds no link and must still succeed with code 0.
    std::tie(code, output) = RunHost(m_folder, {"unregister"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, "result 0x00000000\n") << round;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  }
  EXPECT_TRUE(fs::exists(folder / "libother-extension.so"));
  // Only the other extension's file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);

  // Without the extension beside the library there is nothing to register.
  fs::remove(fs::path(m_folder.lib()) / kExtensionLibraryName);
  // With the extension gone from beside the library, registering fails with 0x80070002 and exit
  // code 1, and no link is made.
  std::tie(code, output) = RunHost(m_folder, {"register"});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(output, "result 0x80070002\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(ProgramArgumentsTest, OptionsComeLastAndEveryFileIsPassed) {
  // A setting entry passes /S: with its id, an entry with 1 as its first field passes /U:, and an
  // entry with neither passes only /P:.
  const PopupMenuEntry setting{0, "NTWRK_MQA=", "8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E11"};
  const PopupMenuEntry edit{1, "NTWRK_MQA=", ""};
  const PopupMenuEntry noSetting{0, "NTWRK_MQA=", ""};
  const std::string p = "/opt/c/Corvada Hot Folder";
  using Lists = std::vector<std::vector<std::string>>;
  EXPECT_EQ(BuildProgramArguments(p, {"/a b/x.pdf"}, edit, 1 << 20),
            (Lists{{p, "/a b/x.pdf", "/P:NTWRK_MQA=", "/U:"}}));
  EXPECT_EQ(BuildProgramArguments(p, {"/x.pdf"}, noSetting, 1 << 20),
            (Lists{{p, "/x.pdf", "/P:NTWRK_MQA="}}));
  // Files in "/" that would read as options keep their meaning.
  EXPECT_EQ(BuildProgramArguments(p, {"/P:x.pdf", "/S:y", "/U:", "/u:z", "/d/P:w"}, setting, 1 << 20),
            (Lists{{p, "/./P:x.pdf", "/./S:y", "/./U:", "/u:z", "/d/P:w",
                    "/P:NTWRK_MQA=", "/S:8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E11"}}));

  // Room for the program, the options and two files of this size per start.
  PathList files;
  for (int i = 0; i < 5; ++i) files.push_back("/f/file" + std::to_string(i) + ".pdf");
  // Each argument costs its bytes, a terminating NUL and one pointer slot.
  const auto cost = [](const std::string& s) { return s.size() + 1 + sizeof(char*); };
  // The extra pointer is the list's terminating null. The space holds the program, the two options
  // and exactly two files, so five files need starts of 2, 2 and 1 files: three lists.
  const std::size_t space =
      cost(p) + cost("/P:NTWRK_MQA=") + cost("/U:") + sizeof(char*) + 2 * cost(files[0]);
  const Lists lists = BuildProgramArguments(p, files, edit, space);
  ASSERT_EQ(lists.size(), 3u);
  PathList passed;
  for (const auto& list : lists) {
    EXPECT_EQ(list.front(), p);
    EXPECT_EQ(std::vector<std::string>(list.end() - 2, list.end()),
              (std::vector<std::string>{"/P:NTWRK_MQA=", "/U:"}));
    // The files are what lies between the program and the two trailing options. Across all lists
    // they must be every file, in order.
    passed.insert(passed.end(), list.begin() + 1, list.end() - 2);
  }
  EXPECT_EQ(passed, files);
}

}  // namespace

}  // namespace corvada
