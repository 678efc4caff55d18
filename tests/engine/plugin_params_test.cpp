/*
 * Tests the plug-in side of the engine: an allocator that refuses sizes of zero or SIZE_MAX and
 * leaves the caller's block intact, a parameter list looked up by position, writable string and
 * buffer parameters whose blocks a plug-in replaces, and the parsing of a buffer of NUL-separated
 * UTF-16 names.
 */
#include "engine/plugin_params.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/plugin_host.h"

namespace corvada {

TEST(PluginAllocator, RefusesZeroAndAllOnesAndKeepsTheOldBlock) {
  PluginAllocator& a = GetPluginAllocator();
  EXPECT_EQ(a.user, 0u);
  // A null block makes realloc allocate a fresh one.
  auto* block = static_cast<char*>(a.realloc(nullptr, 4, a.user));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  // Refused sizes return null without freeing, so the block still holds "abc" afterwards.
  EXPECT_EQ(a.realloc(block, 0, a.user), nullptr);
  EXPECT_EQ(a.realloc(block, SIZE_MAX, a.user), nullptr);
  EXPECT_STREQ(block, "abc") << "still the caller's";
  // Growing from 4 to 64 bytes keeps the first four bytes.
  block = static_cast<char*>(a.realloc(block, 64, a.user));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  a.free(block);
  a.free(nullptr);
}

TEST(PluginParameters, LookupTakesTheFirstNodeOfAPositionOnlyWhenItsSizeFits) {
  PluginParameters params;
  ASSERT_TRUE(params.AddValue<std::uint32_t>(1, 7));
  ASSERT_TRUE(params.AddValue<std::uint64_t>(1, 9));  // shadowed by the first
  ASSERT_TRUE(params.AddValue<std::uint8_t>(2, 1));
  EXPECT_EQ(params.Read<std::uint32_t>(1), 7u);
  // Position 1's first node is 4 bytes, so an 8-byte read fails instead of falling through to the
  // 8-byte node behind it.
  EXPECT_FALSE(params.Read<std::uint64_t>(1)) << "the first node decides";
  EXPECT_FALSE(params.Read<std::uint32_t>(2)) << "wrong size";
  EXPECT_FALSE(params.Read<std::uint8_t>(0)) << "missing";
  EXPECT_EQ(params.NodeCount(), 3u);

  const PluginParameterNode* node = params.list()->first;
  EXPECT_EQ(node->position, 1u);
  EXPECT_EQ(node->size, 4u);
  EXPECT_EQ(node->next->next->position, 2u);
}

// What a plug-in does to writable parameters: replace their blocks through the
// allocator. The list frees the replacements, not the originals (which the
// plug-in freed); the sanitizers report any slip.
TEST(PluginParameters, FreesWhatThePluginPutInWritableParameters) {
  PluginParameters params;
  const std::u16string name = u"old";
  const ByteBuffer data(reinterpret_cast<const std::uint8_t*>("xyz"), 3);
  ASSERT_TRUE(params.AddWritableString(1, &name));
  ASSERT_TRUE(params.AddWritableBuffer(2, &data));
  ASSERT_TRUE(params.AddWritableBuffer(3, nullptr));

  auto text = params.Read<PluginWritableString>(1);
  ASSERT_TRUE(text && text->text);
  EXPECT_EQ(CopyWritableString(*text), u"old");
  // Reaches the node's wire struct directly, as a plug-in would, and frees its text through the
  // allocator stored in it.
  auto* wireText = static_cast<PluginWritableString*>(params.list()->first->data);
  PluginAllocator* a = wireText->allocator;
  a->free(wireText->text);
  // 8 bytes hold four char16_t units: "new" and its terminating NUL.
  wireText->text = static_cast<char16_t*>(a->realloc(nullptr, 8, a->user));
  std::memcpy(wireText->text, u"new", 8);

  auto* wireData = static_cast<PluginWritableBuffer*>(params.list()->first->next->data);
  EXPECT_EQ(CopyWritableBuffer(*wireData), data);
  // The grown block now belongs to the list, which must free it at destruction.
  wireData->data = static_cast<std::uint8_t*>(a->realloc(wireData->data, 100, a->user));
  wireData->size = 100;

  auto empty = params.Read<PluginWritableBuffer>(3);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->data, nullptr);
  // Read sees the plug-in's replacement, so it copies from the same wire struct.
  EXPECT_EQ(CopyWritableString(*params.Read<PluginWritableString>(1)), u"new");
}

TEST(ModelNameBuffer, EndsAtEmptyNameOrAtTheEnd) {
  struct Case {
    const char* what;
    std::u16string units;
    std::size_t extraBytes;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {"list ended by an empty name", std::u16string(u"A\0BC\0\0D\0", 8), 0, {u"A", u"BC"}},
      {"no final NUL", std::u16string(u"A\0BC", 4), 0, {u"A", u"BC"}},
      {"odd byte count", std::u16string(u"A\0B", 3), 1, {u"A", u"B"}},
      {"empty first name", std::u16string(u"\0A", 2), 0, {}},
      {"nothing", u"", 0, {}},
  };
  for (const Case& c : cases) {
    // Bytes past the units are 0x41. In the odd case, 3 units make 6 bytes plus 1 lone byte, which
    // is dropped, so the last name "B" still parses without a NUL.
    std::vector<std::uint8_t> bytes(c.units.size() * 2 + c.extraBytes, 0x41);
    if (!c.units.empty()) std::memcpy(bytes.data(), c.units.data(), c.units.size() * 2);
    EXPECT_EQ(ParseModelNameBuffer(bytes.data(), bytes.size()), c.expected) << c.what;
  }
  // A null pointer gives no names even with a nonzero length.
  EXPECT_TRUE(ParseModelNameBuffer(nullptr, 10).empty());
}

}  // namespace corvada
