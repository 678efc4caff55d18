/*
 * Tests DllHandle: loading a shared object only by absolute path, looking up exports, moving
 * ownership, freeing, and refusing names a loader search could resolve.
 */
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <utility>

namespace corvada {

// CORVADA_TEST_MODULE is the absolute path of a small shared object built for
// this test; it exports CorvadaTestModuleAnswer() returning 42.
TEST(DllHandle, LoadsByAbsolutePathAndFindsExports) {
  DllHandle module;
  ASSERT_TRUE(module.Load(CORVADA_TEST_MODULE)) << module.error();
  auto answer = reinterpret_cast<int (*)()>(module.Symbol("CorvadaTestModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(module.Symbol("NoSuchExport"), nullptr);

  // After the move, the source holds nothing and the target owns the library; once freed, Symbol
  // gives null.
  DllHandle moved = std::move(module);
  EXPECT_FALSE(module.IsLoaded());
  EXPECT_TRUE(moved.IsLoaded());
  moved.Free();
  EXPECT_FALSE(moved.IsLoaded());
  EXPECT_EQ(moved.Symbol("CorvadaTestModuleAnswer"), nullptr);
}

TEST(DllHandle, NeverSearchesForALibrary) {
  // Bare names, relative paths and the empty string are all refused with a non-empty error.
  const char* refused[] = {"libc.so.6", "libcorvada_test_module.so", "./libcorvada_test_module.so", ""};
  for (const char* path : refused) {
    DllHandle module;
    EXPECT_FALSE(module.Load(path)) << path;
    EXPECT_FALSE(module.error().empty()) << path;
  }
  DllHandle missing;
  EXPECT_FALSE(missing.Load("/nonexistent/libnothing.so"));
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace corvada
