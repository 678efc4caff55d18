#include "common/plugin_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/plugin_abi.h"

namespace corvada {

// Known answers: these values are what every plug-in returns, so a change in the
// item encoding breaks every plug-in ever built.
TEST(InterfaceRevisionCrc, KnownAnswers) {
  EXPECT_EQ(ComputeInterfaceRevisionCrc(0), 0x63B1F818u);
  EXPECT_EQ(ComputeInterfaceRevisionCrc(1), 0x1FB840A3u);
  EXPECT_EQ(ComputeInterfaceRevisionCrc(0), PLUGIN_INTERFACE_REVISION_0_CRC);
  EXPECT_EQ(ComputeInterfaceRevisionCrc(1), PLUGIN_INTERFACE_REVISION_1_CRC);
  for (int other : {-1, 2, 100}) EXPECT_EQ(ComputeInterfaceRevisionCrc(other), 0xFFFFFFFFu) << other;
}

// Reference values: zlib crc32(0xFFFFFFFF, bytes) over the bytes each item must add.
TEST(InterfaceRevisionCrc, ItemEncoding) {
  struct Case {
    const char* what;
    std::function<void(InterfaceSignatureCrc&)> add;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"name keeps letters, digits, _ and lower-cases",
       [](auto& c) { c.AddName("Get-Interface Revision.Crc"); }, 0xb3ff9136u},
      {"type turns blanks into _", [](auto& c) { c.AddType("const uint32_t"); }, 0x796af082u},
      {"type ignores case", [](auto& c) { c.AddType("CONST UINT32_T"); }, 0x796af082u},
      {"integer 0: two zero bytes", [](auto& c) { c.AddInteger(0); }, 0xFFFFFFFFu},
      {"integer above 16 bits: four bytes", [](auto& c) { c.AddInteger(0x10000); }, 0xfe3d95c8u},
      {"integer above 32 bits: eight bytes", [](auto& c) { c.AddInteger(0x100000000ull); }, 0xc29fd64fu},
      {"32-bit -1: FF FF FF FF", [](auto& c) { c.AddInteger32(-1); }, 0x2144df1cu},
      {"32-bit -2 as unsigned", [](auto& c) { c.AddInteger32(-2); }, 0x5643ef8au},
      {"items run on in order", [](auto& c) { c.AddName("a"), c.AddName("b"); }, 0x2bae66bcu},
      {"order matters", [](auto& c) { c.AddName("b"), c.AddName("a"); }, 0x12369a91u},
  };
  for (const Case& t : cases) {
    InterfaceSignatureCrc crc;
    t.add(crc);
    EXPECT_EQ(crc.value(), t.expected) << t.what;
  }
}

TEST(PluginFunctionName, TableAndBounds) {
  const char* expected[] = {"GetInterfaceRevisionCrc",
                            "ShowPluginAndGetChangedSettings",
                            "GetSettings",
                            "ProcessJobData",
                            "BeginPrint",
                            "MakeFeatureInfoString",
                            "GetSupportedModelNames",
                            "GetSupportedFileTypes",
                            "Initialize",
                            "Uninitialize"};
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(PluginFunctionName(i), expected[i]) << i;
  EXPECT_EQ(PluginFunctionName(10), nullptr);
  EXPECT_EQ(PluginFunctionName(-1), nullptr);
}

extern "C" size_t PluginAbiContextRecordSizeFromC(void);

// The packed context record is read by plug-ins built with any compiler: C and
// C++ must agree on its size, and its offsets are those of the wire table.
TEST(PluginAbi, ContextRecordLayout) {
  EXPECT_EQ(PluginAbiContextRecordSizeFromC(), sizeof(PluginContextRecord));
  if (sizeof(void*) == 8) {
    EXPECT_EQ(sizeof(PluginContextRecord), 82u);
    EXPECT_EQ(offsetof(PluginContextRecord, localPrinterName), 12u);
    EXPECT_EQ(offsetof(PluginContextRecord, mac), 38u);
    EXPECT_EQ(offsetof(PluginContextRecord, driverConfigPath), 70u);
    EXPECT_EQ(sizeof(PluginParameterNode), 32u);
    EXPECT_EQ(sizeof(PluginWritableBuffer), 24u);
  }
}

}  // namespace corvada
