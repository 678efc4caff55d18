/*
 * Turns a plug-in's type mask into per-extension entries from the fixed ten-row table and answers
 * questions about paths with them. The constructor expands each selected row into one entry per
 * extension. FindEntry compares a path's lower-cased extension with those entries and backs
 * IsSupported, GetImageIndex and FolderHasSupportedFile. AssignImageIndices fills in icon indices
 * later, and BuildWildcard walks the table again with the stored mask to build the dialog filter.
 */
#include "engine/file_types.h"

#include <filesystem>
#include <system_error>

#include "common/text.h"

namespace corvada {

namespace {

const std::array<FileTypeInfo, 10> kFileTypes = {{
    {0x001, {"ps", nullptr, nullptr}, "PS_ICON", TextId::FILE_LBL_PS},
    {0x002, {"eps", nullptr, nullptr}, "EPS_ICON", TextId::FILE_LBL_EPS},
    {0x004, {"tif", "tiff", nullptr}, "TIF_ICON", TextId::FILE_LBL_TIF},
    {0x008, {"pdf", nullptr, nullptr}, "PDF_ICON", TextId::FILE_LBL_PDF},
    {0x010, {"pcl", nullptr, nullptr}, "PCL_ICON", TextId::FILE_LBL_PCL},
    {0x020, {"jpg", "jpeg", nullptr}, "JPG_ICON", TextId::FILE_LBL_JPG},
    {0x040, {"txt", "text", nullptr}, "TXT_ICON", TextId::FILE_LBL_TXT},
    {0x100, {"xps", nullptr, nullptr}, "XPS_ICON", TextId::FILE_LBL_XPS},
    {0x080, {"zip", nullptr, nullptr}, "ZIP_ICON", TextId::FILE_LBL_ZIP},
    {0x200, {"prn", nullptr, nullptr}, "PRN_ICON", TextId::FILE_LBL_PRN},
}};

// Extensions match without regard to ASCII case; other characters exactly.
std::u16string LowerAscii(std::u16string text) {
  for (char16_t& ch : text)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  return text;
}

// Lower-cased extension of the path's file name, without the dot.
std::u16string ExtensionOf(std::string_view path) {
  std::string ext;
  SplitPath(path, nullptr, nullptr, &ext);
  // The first character of ext is dropped as the dot, so an empty or dot-only extension means
  // none; "a.PDF" gives "pdf".
  if (ext.size() <= 1) return {};
  return LowerAscii(Utf8ToWide(std::string_view(ext).substr(1)));
}

}  // namespace

const std::array<FileTypeInfo, 10>& GetFileTypeTable() { return kFileTypes; }

FileTypeList::FileTypeList(std::uint32_t mask) : m_mask(mask) {
  for (const FileTypeInfo& row : kFileTypes) {
    if (!(mask & row.maskBit)) continue;
    for (const char* ext : row.extensions)
      if (ext) m_entries.push_back({Utf8ToWide(ext), row.iconName, -1});
  }
}

const FileTypeEntry* FileTypeList::FindEntry(std::string_view path) const {
  if (m_entries.empty()) return nullptr;
  std::u16string ext = ExtensionOf(path);
  if (ext.empty()) return nullptr;
  for (const FileTypeEntry& entry : m_entries)
    if (LowerAscii(entry.extension) == ext) return &entry;
  return nullptr;
}

bool FileTypeList::IsSupported(std::string_view path) const { return FindEntry(path) != nullptr; }

int FileTypeList::GetImageIndex(std::string_view path) const {
  const FileTypeEntry* entry = FindEntry(path);
  return entry ? entry->imageIndex : -1;
}

void FileTypeList::AssignImageIndices(const std::function<int(const std::string& iconName)>& addIcon) {
  for (FileTypeEntry& entry : m_entries) {
    int index = addIcon(entry.iconName);
    if (index == -1) break;
    entry.imageIndex = index;
  }
}

bool FileTypeList::FolderHasSupportedFile(const std::string& folder) const {
  if (m_entries.empty() || folder.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error while advancing ends the search as false; the files seen before it had not matched.
    if (ec) return false;
    // symlink_status: links are not followed, so a link to a PDF does not count.
    std::error_code statusError;
    // An entry whose status cannot be read is skipped rather than ending the walk.
    if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
    if (IsSupported(it->path().filename().string())) return true;
  }
  return false;
}

std::u16string FileTypeList::BuildWildcard() const {
  std::u16string rowEntries, displayPatterns, allPatterns;
  for (const FileTypeInfo& row : kFileTypes) {
    if (!(m_mask & row.maskBit)) continue;
    std::u16string patterns;
    for (const char* ext : row.extensions) {
      if (!ext) continue;
      if (!patterns.empty()) patterns += u";";
      patterns += u"*." + Utf8ToWide(ext);
    }
    // Only the first extension is shown: the TIF row displays "*.tif" while its filter is
    // "*.tif;*.tiff".
    std::u16string displayPattern = u"*." + Utf8ToWide(row.extensions[0]);
    if (!rowEntries.empty()) {
      rowEntries += u"|";
      displayPatterns += u", ";
      allPatterns += u";";
    }
    // With English texts, mask 0x009 gives "Printable Files (*.ps, *.pdf)|*.ps;*.pdf|PostScript
    // Files (*.ps)|*.ps|PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*".
    rowEntries += GetText(row.label) + u" (" + displayPattern + u")|" + patterns;
    displayPatterns += displayPattern;
    allPatterns += patterns;
  }
  std::u16string result;
  // A mask with no table bit, such as 0, yields only "All Files (*.*)|*.*".
  if (!rowEntries.empty())
    result = GetText(TextId::FILE_LBL_PRINTABLEFILES) + u" (" + displayPatterns + u")|" + allPatterns + u"|" +
             rowEntries + u"|";
  result += GetText(TextId::FILE_LBL_WILDCARD) + u" (*.*)|*.*";
  return result;
}

std::shared_ptr<FileTypeList> MakeFileTypeList(std::uint32_t mask) {
  return std::make_shared<FileTypeList>(mask);
}

}  // namespace corvada
