/*
 * Checks IsPluginDllFile on the reference plug-in and on files it must refuse. The refused files
 * are plug-ins built without a proper export, copies edited to name another machine or object
 * type, cut-short copies, plain text, a folder, a missing path, an empty path and, where one can
 * be built, a 32-bit object. Edited copies are written into a ScratchDir, which is deleted along
 * with its files when the test ends.
 */
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/plugin_interface.h"
#include "tests/common/scratch_dir.h"

namespace corvada {

namespace {

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary; a path that cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string WriteBytes(const ScratchDir& dir, const std::string& name, const std::vector<char>& bytes) {
  return dir.Write(name, std::string_view(bytes.data(), bytes.size()));
}

}  // namespace

TEST(PluginFileCheck, AcceptsTheReferencePlugin) { EXPECT_TRUE(IsPluginDllFile(GENERIC_PJL_PLUGIN)); }

TEST(PluginFileCheck, RefusesFilesThatAreNotPluginsOfThisBuild) {
  ScratchDir dir;
  const std::vector<char> plugin = ReadAll(GENERIC_PJL_PLUGIN);
  // The half copy and the 4095-byte copy below only differ from the whole file if the plug-in is
  // larger than 8192 bytes.
  ASSERT_GT(plugin.size(), 8192u);

  std::vector<char> otherMachine = plugin;
  // Uses whichever of AArch64 and x86-64 this build does not accept, and overwrites the two-byte
  // e_machine field in place.
  const std::uint16_t machine = IsElfOfThisBuild(true, true, EM_AARCH64) ? EM_X86_64 : EM_AARCH64;
  std::memcpy(otherMachine.data() + offsetof(Elf64_Ehdr, e_machine), &machine, 2);
  std::vector<char> executable = plugin;
  const std::uint16_t exec = ET_EXEC;
  std::memcpy(executable.data() + offsetof(Elf64_Ehdr, e_type), &exec, 2);

  struct Case {
    const char* what;
    std::string path;
  };
  std::vector<Case> cases = {
      {"no export", NO_EXPORT_PLUGIN},
      {"export is data", DATA_EXPORT_PLUGIN},
      {"export only imported", IMPORTING_PLUGIN},
      {"other machine", WriteBytes(dir, "machine.so", otherMachine)},
      {"not a shared object", WriteBytes(dir, "exec.so", executable)},
      {"truncated",
       WriteBytes(dir, "half.so", std::vector<char>(plugin.begin(), plugin.begin() + plugin.size() / 2))},
      {"4095 bytes", WriteBytes(dir, "small.so", std::vector<char>(plugin.begin(), plugin.begin() + 4095))},
      {"text file", dir.Write("text.so", std::string(8192, 'a'))},
      {"folder", dir.path()},
      {"missing", dir / "missing.so"},
      {"empty path", ""},
  };
  // Where the tool chain cannot build a 32-bit object there is no such case.
  if (!std::string(ELF32_PLUGIN).empty()) {
    // Padded so that its size alone would pass.
    std::vector<char> elf32 = ReadAll(ELF32_PLUGIN);
    elf32.resize(std::max<std::size_t>(elf32.size(), 8192), 0);
    cases.push_back({"32-bit", WriteBytes(dir, "elf32.so", elf32)});
  }
  // The case label is streamed into the failure message so that a failure shows which file was
  // wrongly accepted.
  for (const Case& c : cases) EXPECT_FALSE(IsPluginDllFile(c.path)) << c.what;
}

// The size limit is checked on the file as it is, so a plug-in grown past
// 1 GiB (sparse, costs nothing) is refused while exactly 1 GiB passes.
TEST(PluginFileCheck, SizeLimitAtOneGibibyte) {
  ScratchDir dir;
  const std::vector<char> plugin = ReadAll(GENERIC_PJL_PLUGIN);
  const std::string path = WriteBytes(dir, "big.so", plugin);
  // 0x40000000 is 1,073,741,824 bytes, exactly 1 GiB; truncate extends the file with a hole, and
  // the next call makes it one byte larger.
  ASSERT_EQ(::truncate(path.c_str(), 0x40000000), 0);
  EXPECT_TRUE(IsPluginDllFile(path));
  ASSERT_EQ(::truncate(path.c_str(), 0x40000001), 0);
  EXPECT_FALSE(IsPluginDllFile(path));
}

}  // namespace corvada
