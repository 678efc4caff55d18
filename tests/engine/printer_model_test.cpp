/*
 * Tests for the printer model: identities that turn a kind and a key into an identifier text and
 * back, named settings that an entry adds, updates, orders, renames and removes under fixed rules,
 * cached feature texts asked of a plug-in, and lists of entries that are sorted, searched by
 * identifier and combined into one file-type mask. The helpers build local entries with an
 * optional fake plug-in and network entries with fixed port, address and model. Each test builds
 * its own entries, so no state passes from one to the next, except the selected language, which
 * one test sets back to what it was.
 */
#include "engine/printer_model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"
#include "fake_plugin_handle.h"

namespace corvada {

namespace {

// Lets driver data be written as string literals and compared with what GetDriverData returns.
ByteBuffer Bytes(std::string_view text) {
  return ByteBuffer(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Gives the ids in the order GetSettings returns them, so the ordering tests can compare the whole
// list at once.
std::vector<std::string> Ids(const PrinterEntry& entry) {
  std::vector<std::string> ids;
  for (const NamedSettingPtr& setting : entry.GetSettings()) ids.push_back(setting->GetId());
  return ids;
}

// The plug-in defaults to none; only the file-type test gives one.
PrinterEntryPtr LocalPrinter(std::u16string name, std::u16string key, PluginHandlePtr plugin = nullptr) {
  return MakeLocalPrinterEntry(PrinterIdentity(std::move(name), std::move(key), PrinterKind::Local), plugin);
}

// The MAC address is the only fixed field a test checks: FormatMacAddress must give
// 00:1B:A9:FF:0A:01 for these bytes.
PrinterEntryPtr NetworkPrinter(std::u16string name, std::u16string key, std::u16string owner = u"") {
  return MakeNetworkPrinterEntry(PrinterIdentity(std::move(name), std::move(key), PrinterKind::Network),
                                 nullptr, std::move(owner), 9100, 30,
                                 MacAddress{0x00, 0x1b, 0xa9, 0xff, 0x0a, 0x01}, u"Model 7");
}

// Copies of the reserved ids as std::string, so they can sit in the case tables and id vectors
// below.
const std::string kDefault(kDefaultSettingId);
const std::string kNull(kNullSettingId);

}  // namespace

// ---- Printer identity ----

TEST(PrinterIdentity, IdentifierTextsAndRoundTrip) {
  // Each case is checked both ways: the identity's text must equal idText, and parsing idText must
  // give back the same kind and key.
  struct Case {
    std::u16string key;
    PrinterKind kind;
    const char* idText;  // base64 of the UTF-16LE bytes
  } cases[] = {
      {u"HP LaserJet 4", PrinterKind::Local, "LOCAL_SABQACAATABhAHMAZQByAEoAZQB0ACAANAA="},
      {u"Drucker B\u00fcro", PrinterKind::Local, "LOCAL_RAByAHUAYwBrAGUAcgAgAEIA/AByAG8A"},
      {u"\u30d7\u30ea\u30f3\u30bf\u30fc", PrinterKind::Local, "LOCAL_1zDqMPMwvzD8MA=="},
      {u"Printer \U0001F5A8", PrinterKind::Local, "LOCAL_UAByAGkAbgB0AGUAcgAgAD3YqN0="},  // a surrogate pair
      {u"192.168.0.10", PrinterKind::Network, "NTWRK_MQA5ADIALgAxADYAOAAuADAALgAxADAA"},
      {u"fe80::1", PrinterKind::Network, "NTWRK_ZgBlADgAMAA6ADoAMQA="},
  };
  for (const Case& c : cases) {
    PrinterIdentity identity(u"Shown", c.key, c.kind);
    EXPECT_EQ(identity.ToIdString(), c.idText) << WideToUtf8(c.key);
    // The display name comes from the first argument, never from the text, which holds only the
    // kind and the key.
    PrinterIdentity parsed = PrinterIdentity::FromIdString(u"Parsed", c.idText);
    EXPECT_EQ(parsed.GetKind(), c.kind) << c.idText;
    EXPECT_EQ(parsed.GetKey(), c.key) << c.idText;
    EXPECT_EQ(parsed.GetDisplayName(), u"Parsed");
    EXPECT_EQ(parsed.ToIdString(), c.idText);
  }
}

// Whatever the fault, the result is the same: the Invalid kind, an empty key and an empty
// identifier text.
TEST(PrinterIdentity, MalformedIdentifierTextsAreInvalid) {
  for (const char* text : {"", "LOCAL_", "NTWRK_", "LOCAL_!!!!", "LOCAL_QQB", "LOCAL_AAA=", "local_QQBCAA==",
                           "PRINT_QQBCAA==", " LOCAL_QQBCAA==", "LOCAL_QQBCAA==x"}) {
    PrinterIdentity parsed = PrinterIdentity::FromIdString(u"Name", text);
    EXPECT_EQ(parsed.GetKind(), PrinterKind::Invalid) << text;
    EXPECT_TRUE(parsed.GetKey().empty()) << text;
    EXPECT_EQ(parsed.ToIdString(), "") << text;
  }
  // The key ends at the first NUL unit; an odd last byte is no unit.
  EXPECT_EQ(PrinterIdentity::FromIdString(u"", "LOCAL_QQAAAEIA").GetKey(), u"A");
  EXPECT_EQ(PrinterIdentity::FromIdString(u"", "LOCAL_QQBC").GetKey(), u"A");
  // Empty keys and the invalid kind have no identifier text.
  EXPECT_EQ(PrinterIdentity(u"x", u"", PrinterKind::Local).ToIdString(), "");
  EXPECT_EQ(PrinterIdentity(u"x", u"key", PrinterKind::Invalid).ToIdString(), "");
}

TEST(PrinterIdentity, NetworkKeysAndDisplayNames) {
  PrinterIdentity named(u"Printer", u"192.168.0.10", PrinterKind::Network);
  // When the name and the key differ, a network display name shows both, joined by " / ".
  EXPECT_EQ(named.GetDisplayName(), u"Printer / 192.168.0.10");

  PrinterIdentity sameName(u"HOST", u"Host", PrinterKind::Network);
  // Network keys are stored in lower case; the name differs from the key only in case, so the
  // display name shows the name alone.
  EXPECT_EQ(sameName.GetKey(), u"host");
  EXPECT_EQ(sameName.GetDisplayName(), u"HOST");

  // Local printer names are kept as they are.
  PrinterIdentity local(u"Office", u"Queue", PrinterKind::Local);
  EXPECT_EQ(local.GetKey(), u"Queue");
  EXPECT_EQ(local.GetDisplayName(), u"Office");

  // Display names take no part in equality; the kind does.
  EXPECT_EQ(PrinterIdentity(u"A", u"q", PrinterKind::Local), PrinterIdentity(u"B", u"q", PrinterKind::Local));
  // Same key and display name but another kind: the identities differ.
  EXPECT_FALSE(PrinterIdentity(u"A", u"q", PrinterKind::Local) ==
               PrinterIdentity(u"A", u"q", PrinterKind::Network));
}

// ---- Named settings ----

TEST(PrinterEntry, NewPrintersCarryTheDefaultSetting) {
  PrinterEntryPtr printer = NetworkPrinter(u"Net", u"10.0.0.5", u"alice");
  // A new entry holds exactly one setting, the default one.
  ASSERT_EQ(Ids(*printer), std::vector<std::string>{kDefault});
  NamedSettingPtr def = printer->GetDefaultSetting();
  ASSERT_TRUE(def);
  EXPECT_EQ(def->GetKind(), SettingKind::Default);
  EXPECT_FALSE(def->IsValid());  // no driver data yet
  EXPECT_EQ(printer->FormatMacAddress(), u"00:1B:A9:FF:0A:01");
  EXPECT_EQ(printer->GetOwner(), u"alice");
  EXPECT_EQ(LocalPrinter(u"L", u"q")->GetOwner(), u"");
}

TEST(PrinterEntry, AddOrUpdateSettingRefusals) {
  PrinterEntryPtr printer = LocalPrinter(u"P", u"q");
  // Two targets for the refused updates below: a user setting and a second default-kind setting,
  // both with data d1.
  ASSERT_TRUE(printer->AddOrUpdateSetting("user", u"Mine", u"", Bytes("d1"), SettingKind::User));
  ASSERT_TRUE(printer->AddOrUpdateSetting("other-default", u"", u"", Bytes("d1"), SettingKind::Default));
  struct Case {
    const char* what;
    std::string id;
    std::u16string name;
    std::string data;
    SettingKind kind;
  } cases[] = {
      {"default id", kDefault, u"", "new", SettingKind::Default},
      {"reserved id", kNull, u"Name", "new", SettingKind::User},
      {"user setting without name", "new", u"", "d", SettingKind::User},
      {"new setting without driver data", "new", u"Name", "", SettingKind::User},
      {"update of another kind", "user", u"Mine", "d2", SettingKind::Default},
  };
  // Every case must fail and leave the list and the data as they were, which the checks after the
  // loop confirm.
  for (const Case& c : cases)
    EXPECT_FALSE(printer->AddOrUpdateSetting(c.id, c.name, u"", Bytes(c.data), c.kind)) << c.what;
  EXPECT_EQ(Ids(*printer), (std::vector<std::string>{kDefault, "user", "other-default"}));
  EXPECT_EQ(printer->FindSetting("user")->GetDriverData(), Bytes("d1"));
  EXPECT_EQ(printer->FindSetting("user")->GetKind(), SettingKind::User);

  // A default-kind setting reports the difference but keeps its data.
  EXPECT_TRUE(printer->AddOrUpdateSetting("other-default", u"Default Settings", u"", Bytes("d2"),
                                          SettingKind::Default));
  // The update returned true above, yet the default-kind setting still holds d1.
  EXPECT_EQ(printer->FindSetting("other-default")->GetDriverData(), Bytes("d1"));
  // An identical update changes nothing and says so.
  EXPECT_FALSE(printer->AddOrUpdateSetting("user", u"Mine", u"", Bytes("d1"), SettingKind::User));
}

TEST(PrinterEntry, UserSettingUpdates) {
  PrinterEntryPtr printer = LocalPrinter(u"P", u"q");
  auto plugin = std::make_shared<FakePluginHandle>(0, u"JSIV=10");
  ASSERT_TRUE(printer->AddOrUpdateSetting("user", u"Mine", u"bob", Bytes("d1"), SettingKind::User));
  // The pointer stays the one the entry holds, so the checks below see each later update through
  // it.
  NamedSettingPtr setting = printer->FindSetting("user");
  (void)setting->GetFeatureInfo(printer->GetIdentity(), plugin.get());
  // The feature text is cached now; the blank update below must not drop it.
  ASSERT_TRUE(setting->IsFeatureInfoLoaded());

  // Empty names and empty data are not taken, but count as a difference.
  EXPECT_TRUE(printer->AddOrUpdateSetting("user", u"", u"", Bytes(""), SettingKind::User));
  EXPECT_EQ(setting->GetName(), u"Mine");
  EXPECT_EQ(setting->GetDriverData(), Bytes("d1"));
  EXPECT_TRUE(setting->IsFeatureInfoLoaded());

  // New data drop the cached feature text.
  EXPECT_TRUE(printer->AddOrUpdateSetting("user", u"Mine", u"", Bytes("d2"), SettingKind::User));
  EXPECT_EQ(setting->GetDriverData(), Bytes("d2"));
  EXPECT_FALSE(setting->IsFeatureInfoLoaded());
  (void)setting->GetFeatureInfo(printer->GetIdentity(), plugin.get());
  // Two calls so far: one before the new data, one after they dropped the cache.
  EXPECT_EQ(plugin->featureCalls, 2);

  // The text stays while plug-ins are told the same language; another one asks again.
  const int language = SelectLanguage();
  (void)setting->GetFeatureInfo(printer->GetIdentity(), plugin.get());
  EXPECT_EQ(plugin->featureCalls, 2);
  // Picks a language other than the current one (2, or 0 if 2 is selected), so the next call must
  // ask the plug-in.
  SelectLanguage(language == 2 ? 0 : 2);
  (void)setting->GetFeatureInfo(printer->GetIdentity(), plugin.get());
  EXPECT_EQ(plugin->featureCalls, 3);
  SelectLanguage(language);
  (void)setting->GetFeatureInfo(printer->GetIdentity(), plugin.get());
  // Going back to the first language asks again too: only the text of the last language is kept,
  // so the count runs 2, 3, 4.
  EXPECT_EQ(plugin->featureCalls, 4);

  // Long names keep their first 1024 units, never half a surrogate pair.
  std::u16string longName(1500, u'n');
  EXPECT_TRUE(printer->AddOrUpdateSetting("user", longName, u"", Bytes("d2"), SettingKind::User));
  // 1500 units are cut to the first 1024.
  EXPECT_EQ(setting->GetName(), longName.substr(0, 1024));
  std::u16string pairAtEdge = std::u16string(1023, u'n') + u"\U0001F5A8" + u"tail";
  EXPECT_TRUE(printer->AddOrUpdateSetting("user", pairAtEdge, u"", Bytes("d2"), SettingKind::User));
  // The pair takes units 1024 and 1025; a cut at 1024 would split it, so the name ends after the
  // 1023 'n' units and the pair and tail are dropped.
  EXPECT_EQ(setting->GetName(), std::u16string(1023, u'n'));
}

TEST(PrinterEntry, InsertBeforeOrdersSettings) {
  PrinterEntryPtr printer = LocalPrinter(u"P", u"q");
  for (const char* id : {"a", "b", "c"})
    ASSERT_TRUE(printer->AddOrUpdateSetting(id, u"N", u"", Bytes("d"), SettingKind::User));
  // With "b" as anchor, "d" goes just before it; an anchor that does not exist puts the setting at
  // the end.
  ASSERT_TRUE(printer->AddOrUpdateSetting("d", u"N", u"", Bytes("d"), SettingKind::User, "b"));
  EXPECT_EQ(Ids(*printer), (std::vector<std::string>{kDefault, "a", "d", "b", "c"}));
  ASSERT_TRUE(printer->AddOrUpdateSetting("e", u"N", u"", Bytes("d"), SettingKind::User, "missing"));
  EXPECT_EQ(Ids(*printer).back(), "e");

  // An unchanged setting that is moved still reports true.
  EXPECT_TRUE(printer->AddOrUpdateSetting("c", u"N", u"", Bytes("d"), SettingKind::User, "a"));
  EXPECT_EQ(Ids(*printer), (std::vector<std::string>{kDefault, "c", "a", "d", "b", "e"}));
  EXPECT_TRUE(printer->AddOrUpdateSetting("a", u"N", u"", Bytes("d"), SettingKind::User, "missing"));
  EXPECT_EQ(Ids(*printer), (std::vector<std::string>{kDefault, "c", "d", "b", "e", "a"}));
  // An anchor that is the setting itself, or that already follows it, leaves the order as it is,
  // as the next check shows, and still returns true.
  EXPECT_TRUE(printer->AddOrUpdateSetting("d", u"N", u"", Bytes("d"), SettingKind::User, "d"));
  EXPECT_TRUE(printer->AddOrUpdateSetting("b", u"N", u"", Bytes("d"), SettingKind::User, "e"));
  EXPECT_EQ(Ids(*printer), (std::vector<std::string>{kDefault, "c", "d", "b", "e", "a"}));
}

TEST(PrinterEntry, ChangeSettingId) {
  PrinterEntryPtr printer = LocalPrinter(u"P", u"q");
  ASSERT_TRUE(printer->AddOrUpdateSetting("old", u"N", u"", Bytes("d"), SettingKind::User));
  ASSERT_TRUE(printer->AddOrUpdateSetting("taken", u"M", u"", Bytes("d"), SettingKind::User));
  ASSERT_TRUE(printer->AddOrUpdateSetting("second-default", u"", u"", Bytes("d"), SettingKind::Default));
  struct Case {
    std::string oldId, newId;
  } refused[] = {
      {kDefault, "fresh"}, {kNull, "fresh"},  {"old", "old"}, {"missing", "fresh"},
      {"old", ""},         {"old", kDefault}, {"old", kNull}, {"old", "taken"},
  };
  // Refused: a reserved or missing old id, the same id, and a new id that is empty, reserved or
  // taken. None of them changes the list.
  for (const Case& c : refused)
    EXPECT_FALSE(printer->ChangeSettingId(c.oldId, c.newId)) << c.oldId << "->" << c.newId;
  EXPECT_EQ(Ids(*printer), (std::vector<std::string>{kDefault, "old", "taken", "second-default"}));

  EXPECT_TRUE(printer->ChangeSettingId("old", "fresh"));
  EXPECT_TRUE(printer->FindSetting("fresh"));
  EXPECT_FALSE(printer->FindSetting("old"));
  // Only user settings take a new id; the call still succeeds for the others.
  EXPECT_TRUE(printer->ChangeSettingId("second-default", "renamed"));
  EXPECT_TRUE(printer->FindSetting("second-default"));
}

TEST(PrinterEntry, RemoveSettingOnlyRemovesUserSettings) {
  PrinterEntryPtr printer = LocalPrinter(u"P", u"q");
  ASSERT_TRUE(printer->AddOrUpdateSetting("user", u"N", u"", Bytes("d"), SettingKind::User));
  // The default setting cannot be removed, and a missing id returns false.
  EXPECT_FALSE(printer->RemoveSetting(kDefault));
  EXPECT_FALSE(printer->RemoveSetting("missing"));
  EXPECT_TRUE(printer->RemoveSetting("user"));
  EXPECT_EQ(Ids(*printer), std::vector<std::string>{kDefault});
}

TEST(PrinterEntry, OwnershipAndDeepCopies) {
  const std::u16string me = Utf8ToWide(GetCurrentUserName());
  PrinterEntryPtr net = NetworkPrinter(u"Net", u"10.0.0.5", u"someone-else");
  ASSERT_TRUE(net->AddOrUpdateSetting("user", u"N", u"someone-else", Bytes("d"), SettingKind::User));
  EXPECT_FALSE(net->IsOwnedByCurrentUser());
  EXPECT_FALSE(net->FindSetting("user")->IsOwnedByCurrentUser());
  EXPECT_TRUE(net->GetDefaultSetting()->IsOwnedByCurrentUser());  // default settings belong to everybody

  // The clone gives the new owner to the entry and to its user settings; the setting objects are
  // new ones, and the identity is kept, so HasSameId still holds.
  PrinterEntryPtr mine = ClonePrinterEntryWithOwner(*net, me);
  EXPECT_TRUE(mine->IsOwnedByCurrentUser());
  EXPECT_EQ(mine->FindSetting("user")->GetOwner(), me);
  EXPECT_TRUE(mine->FindSetting("user")->IsOwnedByCurrentUser());
  EXPECT_EQ(net->FindSetting("user")->GetOwner(), u"someone-else");  // the original is untouched
  EXPECT_NE(mine->FindSetting("user"), net->FindSetting("user"));
  EXPECT_TRUE(mine->HasSameId(*net));

  PrinterEntryPtr local = LocalPrinter(u"L", u"q");
  // Local entries have no owner, even when cloned with one.
  EXPECT_EQ(ClonePrinterEntryWithOwner(*local, u"x")->GetOwner(), u"");
  EXPECT_TRUE(local->IsOwnedByCurrentUser());
}

TEST(NamedSetting, DisplayNamesByKind) {
  EXPECT_EQ(NamedSetting("a", u"x", u"", Bytes("d"), SettingKind::Default).GetDisplayName(),
            GetText(TextId::HOTFOLDER_LBL_DEFAULT));
  EXPECT_EQ(NamedSetting("a", u"x", u"", Bytes("d"), SettingKind::Unmodified).GetDisplayName(),
            GetText(TextId::HOTFOLDER_LBL_UNMODIFIED));
  EXPECT_EQ(NamedSetting("a", u"x", u"", Bytes("d"), SettingKind::User).GetDisplayName(), u"x");
  // A kind outside the known values gives an empty display name.
  EXPECT_EQ(NamedSetting("a", u"x", u"", Bytes("d"), static_cast<SettingKind>(7)).GetDisplayName(), u"");
  EXPECT_FALSE(IsValidSetting(nullptr));
}

// ---- Feature texts ----

TEST(FeatureInfo, Parsing) {
  struct Case {
    const char16_t* text;
    const char16_t* formatted;
  } cases[] = {
      {u"JSIV=10;4B6579=56616C7565", u"Key: Value"},
      {u"JSIV=10;4B6579=56616C7565;", u"Key: Value"},
      {u"JSIV=10;;no-equals;=56616C7565;4B=C3BC", u"Value, K: \u00fc"},  // empty key: value alone
      {u"JSIV= 10;4B6579=56616C7565", u"Key: Value"},                    // read as by %llu
      {u"JSIV=9;4B6579=56616C7565", u""},
      {u"Other=10;4B6579=56616C7565", u""},
      {u"JSIV=ten;4B6579=56616C7565", u""},
      {u"jsiv=10;4B6579=56616C7565", u""},
      {u"JSIV=4294967306;JSIV=10;4B6579=56616C7565", u"Key: Value"},  // too big: next pair is first again
      {u"JSIV=10", u""},
      {u"", u""},
  };
  // The plug-in answers with c.text; FormatFeatureInfo shows each pair as "key: value", joined by
  // ", ". In these cases only a first pair that reads JSIV=10 gives any text; another name, case
  // or version, or a header with nothing after it, gives an empty text.
  for (const Case& c : cases) {
    auto plugin = std::make_shared<FakePluginHandle>(0, c.text);
    NamedSetting setting("s", u"N", u"", Bytes("d"), SettingKind::User);
    PrinterIdentity printer(u"P", u"q", PrinterKind::Local);
    EXPECT_EQ(WideToUtf8(setting.FormatFeatureInfo(printer, plugin.get())), WideToUtf8(c.formatted))
        << WideToUtf8(c.text);
  }
  // ParseFeatureText gives the pairs without the JSIV header.
  std::vector<FeaturePair> pairs = ParseFeatureText(u"JSIV=10;4B6579=56616C7565");
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], FeaturePair(u"Key", u"Value"));
}

TEST(FeatureInfo, AskedOnceAndCopiedWithTheSetting) {
  auto plugin = std::make_shared<FakePluginHandle>(0, u"");
  PrinterIdentity printer(u"P", u"q", PrinterKind::Local);
  NamedSetting setting("s", u"N", u"", Bytes("d"), SettingKind::User);
  // With no plug-in the answer is empty and nothing is cached, so a later call with a plug-in
  // still asks.
  EXPECT_EQ(setting.GetFeatureInfo(printer, nullptr), u"");
  EXPECT_FALSE(setting.IsFeatureInfoLoaded());  // nobody was asked
  (void)setting.GetFeatureInfo(printer, plugin.get());
  (void)setting.GetFeatureInfo(printer, plugin.get());
  EXPECT_EQ(plugin->featureCalls, 1);  // an empty answer is cached too
  // The copy takes the cached text along, so the count stays at 1.
  NamedSetting copy(setting);
  (void)copy.GetFeatureInfo(printer, plugin.get());
  EXPECT_EQ(plugin->featureCalls, 1);
}

// ---- Lists ----

TEST(PrinterEntryList, SortOrder) {
  PrinterEntryList list = {
      NetworkPrinter(u"Alpha", u"10.0.0.1"),
      LocalPrinter(u"Zeta", u"z"),
      MakeLocalPrinterEntry(PrinterIdentity::FromIdString(u"Broken", "junk"), nullptr),
      LocalPrinter(u"Beta", u"b2"),
      LocalPrinter(u"Beta", u"b1"),
      LocalPrinter(u"beta", u"b0"),  // lower case sorts after upper case by code unit
  };
  // The expected keys show local entries ordered by display name by code unit, then by key for
  // equal names (b1 before b2), then the invalid entry, and the network entry last.
  std::sort(list.begin(), list.end(), PrinterEntryLess);
  std::vector<std::u16string> keys;
  for (const PrinterEntryPtr& entry : list) keys.push_back(entry->GetIdentity().GetKey());
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"b1", u"b2", u"z", u"b0", u"", u"10.0.0.1"}));
  // No entry sorts before itself, as std::sort requires of its comparison.
  for (const PrinterEntryPtr& entry : list) EXPECT_FALSE(PrinterEntryLess(entry, entry));
}

TEST(PrinterEntryList, FindByIdAndCombinedFileTypes) {
  PrinterEntryList list = {
      LocalPrinter(u"PS", u"ps", std::make_shared<FakePluginHandle>(0x001)),
      LocalPrinter(u"PDF", u"pdf", std::make_shared<FakePluginHandle>(0x008)), LocalPrinter(u"None", u"none"),
      LocalPrinter(u"Blank", u""),  // an invalid identity
  };
  // Searching with the identifier text of list[1] finds that very entry.
  EXPECT_EQ(FindPrinterById(list[1]->GetIdentity().ToIdString(), list), list[1]);
  EXPECT_EQ(FindPrinterById("NTWRK_cABkAGYA", list), nullptr);  // same key, other kind
  // The empty text is also what the blank entry's identity gives, yet it finds nothing, so an
  // invalid identity is never matched.
  for (const char* malformed : {"", "LOCAL_", "NTWRK_", "LOCAL_!!!!", "LOCAL_cAB", "LOCAL_AAA=", "cABkAGYA",
                                "local_cABkAGYA", "LOCAL_cABkAGYA\n"}) {
    EXPECT_EQ(FindPrinterById(malformed, list), nullptr) << malformed;
  }

  auto combined = GetCombinedFileTypes(list);
  // The mask is the OR of the plug-in masks: 0x001 | 0x008 = 0x009. Entries without a plug-in add
  // nothing to it.
  EXPECT_EQ(combined->GetMask(), 0x009u);
  EXPECT_TRUE(combined->IsSupported("a.ps"));
  EXPECT_TRUE(combined->IsSupported("a.pdf"));
  // An empty list gives an empty mask, not a null result.
  EXPECT_EQ(GetCombinedFileTypes({})->GetMask(), 0u);
}

}  // namespace corvada
