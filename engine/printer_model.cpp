/*
 * Builds and compares printer identities, the named settings each printer carries, and the printer
 * entries that hold those settings. A PrinterIdentity encodes its kind and key once, as a prefix
 * plus base64 of the key's UTF-16LE bytes, and equality and list lookup use only that text. Each
 * PrinterEntry starts with one default setting, and its add, rename and remove calls refuse the
 * reserved ids. A setting's feature text comes from the plug-in, is cached per language, and is
 * parsed as "JSIV=10" followed by hex-encoded pairs. Entry copies are deep, so a cloned entry's
 * settings change without touching the original's.
 */
#include "engine/printer_model.h"

#include <algorithm>
#include <cwctype>

#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"

namespace corvada {

namespace {

// Links each printer kind to its identifier prefix: EncodeIdText picks the entry by kind,
// FromIdString by prefix.
struct KindPrefix {
  PrinterKind kind;
  std::string_view prefix;
};

// Tested in this order.
constexpr KindPrefix kPrefixes[] = {
    {PrinterKind::Local, "LOCAL_"},
    {PrinterKind::Network, "NTWRK_"},
};

// Folds only A-Z, independent of locale, so a network key "Host.Lan" becomes "host.lan"; every
// other unit passes unchanged.
char16_t LowerAscii(char16_t ch) {
  return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch - u'A' + u'a') : ch;
}

// ASCII folds without the locale; other non-surrogate units go through towlower, whose answer
// depends on the current C locale.
char16_t FoldCase(char16_t ch) {
  if (ch < 0x80) return LowerAscii(ch);
  // Surrogates are no characters of their own; leave them as they are.
  if (ch >= 0xD800 && ch <= 0xDFFF) return ch;
  return static_cast<char16_t>(std::towlower(static_cast<wint_t>(ch)));
}

// Lengths must match first, and each unit is folded on its own, so a case mapping that changes
// length never matches.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// Reads a leading unsigned decimal number the way "%llu" does: white space, an
// optional sign (a minus negates modulo 2^64), digits; values past 2^64 - 1
// saturate. Empty when no digit follows.
std::optional<std::uint64_t> ReadUnsignedDecimal(std::u16string_view text) {
  // Leading space and \t through \r are skipped, the same set isspace accepts in the C locale.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // A sign or white space with no digit after it gives nothing, so "JSIV=" and "JSIV=-" both fail.
  if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return std::nullopt;
  std::uint64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    unsigned digit = text[i] - u'0';
    // value * 10 + digit would pass UINT64_MAX exactly when value exceeds (UINT64_MAX - digit) /
    // 10; after that the remaining digits are still consumed but ignored.
    if (value > (UINT64_MAX - digit) / 10) saturated = true;
    if (!saturated) value = value * 10 + digit;
  }
  if (saturated) return UINT64_MAX;
  // Negation is unsigned, so "-1" yields 2^64 - 1, which ParseFeatureText treats as beyond 32
  // bits.
  return negative ? 0 - value : value;
}

// Hex digits of the text's UTF-8 form as bytes, read back as UTF-8 text.
std::u16string DecodeHexText(std::u16string_view text) {
  // Two hex digits make one byte, so the buffer holds half the UTF-8 length; resizing to the
  // reported count leaves no trailing zero bytes.
  std::string utf8 = WideToUtf8(text);
  std::string bytes(utf8.size() / 2, '\0');
  std::size_t count = HexToBytes(utf8, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  bytes.resize(count);
  return Utf8ToWide(bytes);
}

// Cuts to at most max code units without splitting a surrogate pair.
std::u16string CutName(std::u16string_view name) {
  // With a limit of 1024, a 1030-unit name whose unit at index 1023 is a high surrogate is cut to
  // 1023 units, keeping the pair whole.
  if (name.size() <= kMaxSettingNameLength) return std::u16string(name);
  std::size_t length = kMaxSettingNameLength;
  char16_t last = name[length - 1];
  if (last >= 0xD800 && last <= 0xDBFF) --length;
  return std::u16string(name.substr(0, length));
}

bool IsOwnedByCurrentUser(const std::u16string& owner) {
  // An empty owner means everybody's, so it counts as the current user's.
  return owner.empty() || owner == Utf8ToWide(GetCurrentUserName());
}

}  // namespace

// ---- PrinterIdentity ----

PrinterIdentity::PrinterIdentity(std::u16string displayName, std::u16string key, PrinterKind kind)
    : m_displayName(std::move(displayName)), m_key(std::move(key)), m_kind(kind) {
  if (m_kind == PrinterKind::Network) {
    for (char16_t& ch : m_key) ch = LowerAscii(ch);
    if (!EqualNoCase(m_displayName, m_key)) m_displayName += u" / " + m_key;
  }
  // Encoded after the key is final; operator== and FindPrinterById compare only this cached text.
  m_idText = EncodeIdText();
}

PrinterIdentity PrinterIdentity::FromIdString(std::u16string displayName, std::string_view idText) {
  PrinterIdentity identity;
  identity.m_displayName = std::move(displayName);
  // The first matching prefix is the only one tried: a base64 failure or an empty key ends the
  // search with kind still Invalid.
  for (const KindPrefix& entry : kPrefixes) {
    if (!idText.starts_with(entry.prefix)) continue;
    std::optional<std::vector<std::uint8_t>> bytes = Base64Decode(idText.substr(entry.prefix.size()));
    if (!bytes) break;
    std::u16string key;
    // Units are read low byte first; an odd trailing byte is ignored and the first zero unit ends
    // the key, so bytes for "A", 0, "B" keep only "A".
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
      char16_t unit = static_cast<char16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8));
      if (unit == 0) break;
      key.push_back(unit);
    }
    if (key.empty()) break;
    identity.m_key = std::move(key);
    identity.m_kind = entry.kind;
    break;
  }
  // Re-encoding instead of keeping idText makes the stored text canonical: empty for an invalid
  // identity, and without bytes after a zero unit.
  identity.m_idText = identity.EncodeIdText();
  return identity;
}

std::string PrinterIdentity::EncodeIdText() const {
  if (m_key.empty()) return {};
  for (const KindPrefix& entry : kPrefixes) {
    if (entry.kind != m_kind) continue;
    std::vector<std::uint8_t> bytes;
    // Low byte first: key u"ab" gives bytes 61 00 62 00 and the text "LOCAL_YQBiAA==".
    bytes.reserve(m_key.size() * 2);
    for (char16_t unit : m_key) {
      bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return std::string(entry.prefix) + Base64Encode(bytes);
  }
  // Invalid has no table entry, so its text is empty.
  return {};
}

bool operator==(const PrinterIdentity& a, const PrinterIdentity& b) {
  // Two invalid identities both carry empty text and therefore compare equal.
  return &a == &b || a.m_idText == b.m_idText;
}

// ---- NamedSetting ----

bool IsReservedSettingId(std::string_view id) { return id == kDefaultSettingId || id == kNullSettingId; }

NamedSetting::NamedSetting(std::string id, std::u16string name, std::u16string owner, ByteBuffer driverData,
                           SettingKind kind)
    : m_id(std::move(id)),
      m_name(std::move(name)),
      m_owner(std::move(owner)),
      m_driverData(std::move(driverData)),
      m_kind(kind) {}

std::u16string NamedSetting::GetDisplayName() const {
  switch (m_kind) {
    case SettingKind::Unmodified:
      return GetText(TextId::HOTFOLDER_LBL_UNMODIFIED);
    case SettingKind::Default:
      return GetText(TextId::HOTFOLDER_LBL_DEFAULT);
    case SettingKind::User:
      return m_name;
  }
  // Reached only for a kind value outside the three listed.
  return {};
}

std::u16string NamedSetting::GetOwner() const {
  // An owner stored on a default or unmodified setting is kept but hidden here.
  return m_kind == SettingKind::User ? m_owner : std::u16string();
}

bool NamedSetting::IsOwnedByCurrentUser() const { return corvada::IsOwnedByCurrentUser(GetOwner()); }

bool NamedSetting::IsValid() const {
  // Default and unmodified settings may lack a name, but every kind needs driver data, so the
  // empty default setting an entry starts with is not valid.
  if (m_kind != SettingKind::Unmodified && m_kind != SettingKind::Default && m_name.empty()) return false;
  return !m_driverData.empty();
}

bool IsValidSetting(const NamedSettingPtr& setting) { return setting && setting->IsValid(); }

const std::u16string& NamedSetting::GetFeatureInfo(const PrinterIdentity& printer, PluginHandle* plugin) {
  if (!plugin) return m_featureInfo;
  // The plug-in writes the text in the language its calls are told.
  const std::uint16_t lcid = GetCurrentLanguageLcid();
  // The cache is keyed on the loaded flag and the language; a language change asks the plug-in
  // again.
  if (!m_featureInfoLoaded || m_featureInfoLcid != lcid) {
    m_featureInfoLoaded = true;
    m_featureInfoLcid = lcid;
    // An empty answer also counts as loaded, so it is not asked again for this language.
    m_featureInfo = plugin->MakeFeatureInfoString(printer, m_driverData);
  }
  return m_featureInfo;
}

std::vector<FeaturePair> ParseFeatureText(std::u16string_view text) {
  std::vector<FeaturePair> pairs;
  std::optional<std::uint32_t> version;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u';', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view token = text.substr(start, end - start);
    // Moving past the separator means a trailing ";" produces no empty token.
    start = end + 1;

    std::size_t equals = token.find(u'=');
    // Tokens without "=" are skipped, even before the version pair.
    if (equals == std::u16string_view::npos) continue;
    std::u16string_view key = token.substr(0, equals);
    std::u16string_view value = token.substr(equals + 1);

    if (!version) {
      std::optional<std::uint64_t> number;
      if (key == u"JSIV") number = ReadUnsignedDecimal(value);
      // A first pair that is not JSIV with a number discards everything.
      if (!number) return {};
      // A version beyond 32 bits is no version: the next pair is tried as the first.
      if (*number <= UINT32_MAX) version = static_cast<std::uint32_t>(*number);
      continue;
    }
    // Any version other than 10 ends parsing with no pairs. Example: "JSIV=10;6B6579=76616C" gives
    // one pair, "key" and "val".
    if (*version != 10) break;
    pairs.emplace_back(DecodeHexText(key), DecodeHexText(value));
  }
  return pairs;
}

void NamedSetting::ParseFeatureInfo(const PrinterIdentity& printer, PluginHandle* plugin,
                                    std::vector<FeaturePair>& pairs) {
  // The caller's vector is replaced, not appended to.
  pairs = ParseFeatureText(GetFeatureInfo(printer, plugin));
}

// Pairs ("a", "1") and ("", "2") become "a: 1, 2".
std::u16string NamedSetting::FormatFeatureInfo(const PrinterIdentity& printer, PluginHandle* plugin) {
  std::vector<FeaturePair> pairs;
  ParseFeatureInfo(printer, plugin, pairs);
  std::u16string text;
  for (const FeaturePair& pair : pairs) {
    if (!text.empty()) text += u", ";
    if (!pair.first.empty()) text += pair.first + u": ";
    text += pair.second;
  }
  return text;
}

// ---- PrinterEntry ----

PrinterEntry::PrinterEntry(const PrinterIdentity& identity, PluginHandlePtr plugin)
    : m_identity(identity), m_plugin(std::move(plugin)) {
  // Every entry starts with a default-kind setting under the reserved default id, with no name or
  // driver data.
  m_settings.push_back(std::make_shared<NamedSetting>(std::string(kDefaultSettingId), u"", u"", ByteBuffer(),
                                                      SettingKind::Default));
}

PrinterEntry::PrinterEntry(const PrinterEntry& other)
    : m_identity(other.m_identity),
      m_plugin(other.m_plugin),
      m_network(other.m_network),
      m_rawPort(other.m_rawPort),
      m_wakeTimeoutSeconds(other.m_wakeTimeoutSeconds),
      m_mac(other.m_mac),
      m_owner(other.m_owner),
      m_deviceModelName(other.m_deviceModelName),
      m_storedLibraryPath(other.m_storedLibraryPath),
      m_storedFileTypes(other.m_storedFileTypes) {
  // Each setting is copied into a new object, so renaming a setting in the clone leaves the
  // original's untouched.
  m_settings.reserve(other.m_settings.size());
  for (const NamedSettingPtr& setting : other.m_settings)
    m_settings.push_back(std::make_shared<NamedSetting>(*setting));
}

PrinterEntryPtr MakeLocalPrinterEntry(const PrinterIdentity& identity, PluginHandlePtr plugin) {
  // new instead of make_shared because the constructor is private and only the friend functions
  // can reach it.
  return PrinterEntryPtr(new PrinterEntry(identity, std::move(plugin)));
}

PrinterEntryPtr MakeNetworkPrinterEntry(const PrinterIdentity& identity, PluginHandlePtr plugin,
                                        std::u16string owner, std::uint32_t rawPort,
                                        std::uint32_t wakeTimeoutSeconds, const MacAddress& mac,
                                        std::u16string deviceModelName) {
  PrinterEntryPtr entry(new PrinterEntry(identity, std::move(plugin)));
  entry->m_network = true;
  entry->m_owner = std::move(owner);
  entry->m_rawPort = rawPort;
  entry->m_wakeTimeoutSeconds = wakeTimeoutSeconds;
  entry->m_mac = mac;
  entry->m_deviceModelName = std::move(deviceModelName);
  return entry;
}

PrinterEntryPtr ClonePrinterEntry(const PrinterEntry& entry) {
  return PrinterEntryPtr(new PrinterEntry(entry));
}

PrinterEntryPtr ClonePrinterEntryWithOwner(const PrinterEntry& entry, std::u16string_view newOwner) {
  PrinterEntryPtr copy(new PrinterEntry(entry));
  // A local copy ends with no owner of its own, yet its user settings still receive newOwner.
  copy->TakeOwner(newOwner);
  return copy;
}

PrinterEntryPtr ClonePrinterEntryWithPlugin(const PrinterEntry& entry, PluginHandlePtr plugin) {
  PrinterEntryPtr copy(new PrinterEntry(entry));
  copy->m_plugin = std::move(plugin);
  // The stored path and mask are cleared because a loaded plug-in now serves the printer.
  copy->SetStoredPlugin({}, 0);
  return copy;
}

void PrinterEntry::SetStoredPlugin(std::string libraryPath, std::uint32_t fileTypes) {
  m_storedLibraryPath = std::move(libraryPath);
  m_storedFileTypes = fileTypes;
}

bool PrinterEntry::TakeDisplayName(const PrinterIdentity& identity) {
  // The identifier texts must match, so replacing the whole identity can only change its display
  // name.
  if (!(identity == m_identity) || identity.GetDisplayName() == m_identity.GetDisplayName()) return false;
  m_identity = identity;
  return true;
}

void PrinterEntry::TakeOwner(std::u16string_view newOwner) {
  m_owner = m_network ? std::u16string(newOwner) : std::u16string();
  for (const NamedSettingPtr& setting : m_settings)
    if (setting->m_kind == SettingKind::User) setting->m_owner = newOwner;
}

std::u16string PrinterEntry::FormatMacAddress() const { return Utf8ToWide(corvada::FormatMacAddress(m_mac)); }

std::u16string PrinterEntry::GetOwner() const { return m_network ? m_owner : std::u16string(); }

bool PrinterEntry::IsOwnedByCurrentUser() const { return corvada::IsOwnedByCurrentUser(GetOwner()); }

NamedSettingPtr PrinterEntry::GetDefaultSetting() const {
  for (const NamedSettingPtr& setting : m_settings)
    if (setting->m_kind == SettingKind::Default) return setting;
  return nullptr;
}

std::vector<NamedSettingPtr>::iterator PrinterEntry::FindPosition(std::string_view id) {
  // Returns a mutable iterator so AddOrUpdateSetting can insert or erase at the first setting with
  // the id.
  return std::find_if(m_settings.begin(), m_settings.end(),
                      [id](const NamedSettingPtr& s) { return s->HasId(id); });
}

NamedSettingPtr PrinterEntry::FindSetting(std::string_view id) const {
  for (const NamedSettingPtr& setting : m_settings)
    if (setting->HasId(id)) return setting;
  return nullptr;
}

bool PrinterEntry::AddOrUpdateSetting(std::string_view id, std::u16string_view name,
                                      std::u16string_view owner, const ByteBuffer& driverData,
                                      SettingKind kind, std::optional<std::string_view> insertBefore) {
  // Reserved ids are refused, so the default setting can be neither replaced nor edited here.
  if (IsReservedSettingId(id)) return false;

  auto found = FindPosition(id);
  if (found == m_settings.end()) {
    auto setting = std::make_shared<NamedSetting>(std::string(id), std::u16string(name),
                                                  std::u16string(owner), driverData, kind);
    // A new setting without driver data, or a user setting without a name, is never inserted.
    if (!setting->IsValid()) return false;
    // An insertBefore id that no setting has gives end(), so the setting is appended.
    auto before = insertBefore ? FindPosition(*insertBefore) : m_settings.end();
    m_settings.insert(before, std::move(setting));
    return true;
  }

  NamedSettingPtr setting = *found;
  // An update that would change the kind is refused.
  if (setting->m_kind != kind) return false;

  bool changed = false;
  // Compares against the display name: passing "" for a user setting named "A" reports a change
  // but keeps "A".
  if (name != setting->GetDisplayName()) {
    if (!name.empty() && setting->m_kind == SettingKind::User) setting->m_name = CutName(name);
    changed = true;
  }
  if (!(driverData == setting->m_driverData)) {
    if (setting->m_kind == SettingKind::User && !driverData.empty()) {
      setting->m_driverData = driverData;
      // Clearing the flag makes the next GetFeatureInfo ask the plug-in for the new data.
      setting->m_featureInfoLoaded = false;
    }
    changed = true;
  }
  if (!insertBefore) return changed;

  // The index is saved before the erase, which invalidates found; afterwards it points at the
  // setting that followed, so reinserting there restores the old place.
  std::ptrdiff_t index = found - m_settings.begin();
  m_settings.erase(found);
  // Asked to stand before itself, it stays where it was.
  auto before = *insertBefore == setting->m_id ? m_settings.begin() + index : FindPosition(*insertBefore);
  m_settings.insert(before, std::move(setting));
  // With insertBefore the result is true even when the setting ends up where it was.
  return true;
}

bool PrinterEntry::ChangeSettingId(std::string_view oldId, std::string_view newId) {
  if (IsReservedSettingId(oldId) || oldId == newId) return false;
  // A second setting with the same id would be unreachable by id, and a
  // reserved or empty id would be taken for the default or for none.
  if (newId.empty() || IsReservedSettingId(newId) || FindSetting(newId)) return false;
  NamedSettingPtr setting = FindSetting(oldId);
  if (!setting) return false;
  // A non-user setting keeps its id.
  if (setting->m_kind == SettingKind::User) setting->m_id = std::string(newId);
  return true;
}

bool PrinterEntry::RemoveSetting(std::string_view id) {
  // Default and unmodified settings are skipped even when their id matches, and the search goes on
  // past them.
  auto found = std::find_if(m_settings.begin(), m_settings.end(), [id](const NamedSettingPtr& s) {
    return s->m_kind != SettingKind::Unmodified && s->m_kind != SettingKind::Default && s->HasId(id);
  });
  if (found == m_settings.end()) return false;
  m_settings.erase(found);
  return true;
}

// ---- Lists ----

bool PrinterEntryLess(const PrinterEntryPtr& a, const PrinterEntryPtr& b) {
  // A non-null entry sorts before a null one; two nulls are equivalent.
  if (!a || !b) return a && !b;
  if (a.get() == b.get()) return false;
  // Local entries come before network ones.
  if (a->IsNetwork() != b->IsNetwork()) return !a->IsNetwork();
  const PrinterIdentity& ia = a->GetIdentity();
  const PrinterIdentity& ib = b->GetIdentity();
  // Kinds follow their enum values: Local, then Network, then Invalid.
  if (ia.GetKind() != ib.GetKind()) return ia.GetKind() < ib.GetKind();
  // std::u16string compares code unit by code unit.
  if (ia.GetDisplayName() != ib.GetDisplayName()) return ia.GetDisplayName() < ib.GetDisplayName();
  // The key breaks ties between equal display names.
  return ia.GetKey() < ib.GetKey();
}

PrinterEntryPtr FindPrinterById(std::string_view idText, const PrinterEntryList& list) {
  // An invalid identity has the empty identifier text: "" must not find it.
  if (idText.empty()) return nullptr;
  for (const PrinterEntryPtr& entry : list)
    if (entry && entry->GetIdentity().IdText() == idText) return entry;
  return nullptr;
}

std::shared_ptr<FileTypeList> GetCombinedFileTypes(const PrinterEntryList& list) {
  std::uint32_t mask = 0;
  for (const PrinterEntryPtr& entry : list) {
    if (!entry || !entry->GetPlugin()) continue;
    // Entries without a plug-in, or whose plug-in gives no file-type list, add nothing; an empty
    // list yields MakeFileTypeList(0).
    if (std::shared_ptr<FileTypeList> types = entry->GetPlugin()->GetFileTypes()) mask |= types->GetMask();
  }
  return MakeFileTypeList(mask);
}

}  // namespace corvada
