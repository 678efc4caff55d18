/*
 * Computes the interface-revision checksums from a fixed list of function signatures, maps
 * function indexes to the names sent to a plug-in's entry point, and judges from its bytes whether
 * a file can be a plug-in of this build. ComputeInterfaceRevisionCrc feeds each function's name
 * and then its items into one InterfaceSignatureCrc, which keeps a running CRC-32 by table lookup.
 * IsPluginDllFile opens the file through ElfFile and applies size, type, build and export checks
 * in turn, refusing at the first one that fails.
 */
#include "common/plugin_interface.h"

#include <elf.h>

#include <array>
#include <initializer_list>
#include <string>

#include "common/elf_file.h"
#include "common/plugin_abi.h"

namespace corvada {

namespace {

// Built at compile time: each entry is its index shifted right eight times, XORed with the
// reflected polynomial whenever the shifted-out bit is 1, so entry 0 stays 0.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// One signature element: a type text, or (text null) the integer item 0 that
// stands in place of a type.
struct SignatureItem {
  const char* type;
};

constexpr SignatureItem kZero{nullptr};

struct FunctionSignature {
  const char* name;
  std::initializer_list<SignatureItem> items;
};

// The order is part of the checksum: each function adds its name, then its items in list order. A
// null type adds the integer 0, which AddInteger writes as the two bytes 00 00.
void AddSignatures(InterfaceSignatureCrc& crc, std::initializer_list<FunctionSignature> list) {
  for (const FunctionSignature& fn : list) {
    crc.AddName(fn.name);
    for (const SignatureItem& item : fn.items) {
      if (item.type)
        crc.AddType(item.type);
      else
        crc.AddInteger(0);
    }
  }
}

constexpr const char* kFunctionNames[PLUGIN_FN_COUNT] = {
    PLUGIN_FN_NAME_GET_INTERFACE_REVISION_CRC,
    PLUGIN_FN_NAME_SHOW_PLUGIN_AND_GET_CHANGED_SETTINGS,
    PLUGIN_FN_NAME_GET_SETTINGS,
    PLUGIN_FN_NAME_PROCESS_JOB_DATA,
    PLUGIN_FN_NAME_BEGIN_PRINT,
    PLUGIN_FN_NAME_MAKE_FEATURE_INFO_STRING,
    PLUGIN_FN_NAME_GET_SUPPORTED_MODEL_NAMES,
    PLUGIN_FN_NAME_GET_SUPPORTED_FILE_TYPES,
    PLUGIN_FN_NAME_INITIALIZE,
    PLUGIN_FN_NAME_UNINITIALIZE,
};

}  // namespace

void InterfaceSignatureCrc::AddBytes(const std::uint8_t* bytes, std::size_t count) {
  // m_value holds the finished (inverted) CRC, so it is inverted to continue and inverted back
  // afterwards; this lets items be added one at a time and still equal one crc32 over all their
  // bytes.
  std::uint32_t c = ~m_value;
  for (std::size_t i = 0; i < count; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  m_value = ~c;
}

// Other characters are dropped, so "Get-Settings" adds "getsettings\0". The closing NUL keeps "ab"
// then "c" apart from "a" then "bc".
void InterfaceSignatureCrc::AddName(std::string_view name) {
  std::string kept;
  kept.reserve(name.size() + 1);
  for (char ch : name) {
    if (ch >= 'A' && ch <= 'Z')
      kept.push_back(static_cast<char>(ch - 'A' + 'a'));
    else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')
      kept.push_back(ch);
  }
  kept.push_back('\0');
  AddBytes(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size());
}

void InterfaceSignatureCrc::AddType(std::string_view type) {
  std::string text(type);
  for (char& ch : text)
    if (ch == ' ') ch = '_';
  AddName(text);
}

void InterfaceSignatureCrc::AddInteger(std::uint64_t value) {
  // Example: 0x10000 does not fit in 16 bits, so it takes 4 bytes, 00 01 00 00; 5 takes 00 05.
  std::size_t width = value <= 0xFFFFu ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
  std::uint8_t bytes[8];
  for (std::size_t i = 0; i < width; ++i)
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  AddBytes(bytes, width);
}

void InterfaceSignatureCrc::AddInteger32(std::int32_t value) {
  if (value == -1) {
    const std::uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    AddBytes(bytes, 4);
    return;
  }
  // Other negative values go through the unsigned cast too, so -2 adds FF FF FF FE.
  AddInteger(static_cast<std::uint32_t>(value));
}

// Revision 1 covers only its three added functions, not those of revision 0. Any other revision
// adds nothing and returns 0xFFFFFFFF, the same value as PLUGIN_INTERFACE_REVISION_UNKNOWN.
std::uint32_t ComputeInterfaceRevisionCrc(int revision) {
  InterfaceSignatureCrc crc;
  if (revision == 0) {
    AddSignatures(
        crc, {
                 {"GetInterfaceRevisionCrc", {{"uint32_t"}, {"const uint32_t"}}},
                 {"ShowPluginAndGetChangedSettings",
                  {{"bool"},
                   {"const HWND"},
                   {"WritableStringParameter"},
                   {"WritableBufferParameter"},
                   {"const uint32_t"}}},
                 {"GetSettings", {{"bool"}, {"const ReadOnlyStringParameter"}, {"WritableBufferParameter"}}},
                 {"ProcessJobData",
                  {{"ProcessJobDataStatus_e"},
                   {"const ReadOnlyStringParameter"},
                   {"const ReadOnlyBufferParameter"},
                   {"ProcessJobDataPrintRange"},
                   {"WritableBufferParameter"},
                   {"WritableBufferParameter"}}},
                 {"BeginPrint", {kZero}},
                 {"MakeFeatureInfoString",
                  {{"bool"}, {"const ReadOnlyBufferParameter"}, {"WritableStringParameter"}}},
                 {"GetSupportedModelNames", {kZero, {"WritableBufferParameter"}}},
             });
  } else if (revision == 1) {
    AddSignatures(crc, {
                           {"GetSupportedFileTypes", {kZero, {"WritableBufferParameter"}}},
                           {"Initialize", {kZero}},
                           {"Uninitialize", {kZero}},
                       });
  }
  return crc.value();
}

const char* PluginFunctionName(int index) {
  // The range check comes before indexing, so a negative index or one of PLUGIN_FN_COUNT or more
  // gives null.
  if (index < 0 || index >= PLUGIN_FN_COUNT) return nullptr;
  return kFunctionNames[index];
}

namespace {

constexpr std::uint64_t kMinPluginFileSize = 4096;
constexpr std::uint64_t kMaxPluginFileSize = 0x40000000;  // 1 GiB

#if defined(__x86_64__)
// Picked by the preprocessor for the architecture being compiled; an architecture not listed stops
// the build at the #error below.
constexpr std::uint16_t kBuildMachine = EM_X86_64;
#elif defined(__i386__)
constexpr std::uint16_t kBuildMachine = EM_386;
#elif defined(__aarch64__)
constexpr std::uint16_t kBuildMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr std::uint16_t kBuildMachine = EM_ARM;
#elif defined(__powerpc64__)
constexpr std::uint16_t kBuildMachine = EM_PPC64;
#elif defined(__riscv)
constexpr std::uint16_t kBuildMachine = EM_RISCV;
#elif defined(__s390x__)
constexpr std::uint16_t kBuildMachine = EM_S390;
#else
#error "Name this architecture's ELF machine for the plug-in check"
#endif

}  // namespace

// All three values are compared with constants of this build, so a plug-in of the other word size
// or byte order is refused even on the same machine.
bool IsElfOfThisBuild(bool is64Bit, bool littleEndian, std::uint16_t machine) {
  constexpr bool kBuild64 = sizeof(void*) == 8;
  constexpr bool kBuildLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  return is64Bit == kBuild64 && littleEndian == kBuildLittle && machine == kBuildMachine;
}

bool IsPluginDllFile(const std::string& path) {
  if (path.empty()) return false;
  ElfFile elf;
  if (elf.OpenFile(path) != ElfError::None) return false;
  // Both limits are inclusive: a file of exactly 4096 bytes or exactly 1 GiB passes.
  if (elf.fileSize() < kMinPluginFileSize || elf.fileSize() > kMaxPluginFileSize) return false;
  if (elf.type() != ET_DYN) return false;
  if (!IsElfOfThisBuild(elf.Is64Bit(), elf.IsLittleEndian(), elf.machine())) return false;
  return elf.HasDefinedGlobalFunction(PLUGIN_ENTRY_POINT_NAME);
}

}  // namespace corvada
