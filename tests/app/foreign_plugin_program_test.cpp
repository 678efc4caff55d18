// A printer maker's plug-in, loaded by the real program to print from the
// command line, sees nothing of the program but the plug-in interface: its
// own functions that carry the names of the program's are the ones it calls.
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless/exit_codes.h"
#include "common/elf_file.h"
#include "common/system_services.h"
#include "common/text.h"
#include "engine/config_persistence.h"
#include "engine/printer_model.h"
#include "tests/app/program_sandbox.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/loopback_printer.h"

namespace corvada {
namespace {

using namespace std::chrono_literals;

struct ProgramUnderTest {
  const char* name;
  const char* file;
};

void PrintTo(const ProgramUnderTest& program, std::ostream* os) { *os << program.name; }

class ForeignPluginProgramTest : public ::testing::TestWithParam<ProgramUnderTest> {
 protected:
  std::string Log() const {
    std::ifstream file(m_dir / "program.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  ScratchDir m_dir;
  LoopbackPrinter m_printer;
};

TEST_P(ForeignPluginProgramTest, PluginCallsItsOwnFunctionsThatHaveTheNamesOfTheProgramsOwn) {
  PrepareProgramSandbox(m_dir.path());
  // No spooler: the printer is a network printer.
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  const std::string plugin = m_dir / "drivers/libforeign-printer.so";
  std::filesystem::copy_file(FOREIGN_PLUGIN, plugin);
  ASSERT_TRUE(m_printer.ok());
  PrinterIdentity identity(u"Foreign", u"127.0.0.1", PrinterKind::Network);
  PrinterEntryPtr printer = MakeNetworkPrinterEntry(identity, nullptr, Utf8ToWide(GetCurrentUserName()),
                                                    static_cast<std::uint32_t>(m_printer.port()), 0,
                                                    MacAddress{}, u"Foreign Printer");
  printer->SetStoredPlugin(plugin, 0x3FF);
  ASSERT_TRUE(SavePrinters({printer}));
  const std::string file = m_dir.Write("job.ps", "%!PS\n");

  ProgramProcess program({"/P:" + identity.ToIdString(), "/S:" + std::string(kDefaultSettingId), file},
                         m_dir / "program.log", GetParam().file);
  ASSERT_EQ(program.WaitForExit(120s).value_or(-1), ToInt(ExitCode::Success)) << Log();
  ASSERT_TRUE(m_printer.WaitForClosedConnections(1, 30s));
  EXPECT_EQ(m_printer.Connections()[0],
            "IsValidUtf8: the plug-in's own\n"
            "WriteAll: the plug-in's own\n");
}

// The functions the program exports are its user interface's way in, all of
// them in namespace corvada: none a plug-in's own could be bound to.
TEST_P(ForeignPluginProgramTest, ExportsFunctionsOfNamespaceCorvadaOnly) {
  ElfFile program;
  ASSERT_EQ(program.OpenFile(GetParam().file), ElfError::None);
  const std::optional<std::vector<ElfSymbol>> symbols = program.DynamicSymbols();
  ASSERT_TRUE(symbols);
  const std::regex kLibraryInstance(R"(^(\S+ )?(std|__gnu_cxx)::)");
  std::vector<std::string> foreign;
  std::size_t exported = 0;
  for (const ElfSymbol& symbol : *symbols) {
    if (!symbol.defined || symbol.type != STT_FUNC) continue;
    ++exported;
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol.name.c_str(), nullptr, nullptr, &status);
    const std::string name = status == 0 && demangled ? demangled : symbol.name;
    std::free(demangled);
    // The C++ library's template instances that libraries the program links
    // call are the linker's to export: the program's own definitions win.
    if (!name.starts_with("corvada::") && name.find(" to corvada::") == std::string::npos &&
        !std::regex_search(name, kLibraryInstance))
      foreign.push_back(name);
  }
  EXPECT_GT(exported, 100u) << "what the user interface calls";
  EXPECT_TRUE(foreign.empty()) << foreign.size() << " functions outside namespace corvada, the first "
                               << foreign.front();
}

INSTANTIATE_TEST_SUITE_P(Programs, ForeignPluginProgramTest,
                         ::testing::Values(ProgramUnderTest{"TestBuild", CORVADA_PROGRAM},
                                           ProgramUnderTest{"ReleaseBuild", CORVADA_RELEASE_PROGRAM_FILE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvada
