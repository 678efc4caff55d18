// Printable file types.
//
// A printer takes only the file types its plug-in supports, given as a bit mask.
// A FileTypeList turns such a mask into extensions, icon names and labels, and
// decides whether a file is printable and what the file dialog offers. The set of
// types is one fixed table of ten rows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_table.h"

namespace corvada {

// One row of the fixed table. Extensions are lower case without the dot; the
// icon is the name of a bitmap in the embedded resources.
struct FileTypeInfo {
  std::uint32_t maskBit;
  std::array<const char*, 3> extensions;  // unused places are null
  const char* iconName;
  TextId label;
};

// The ten rows in table order (XPS stands before ZIP although its bit is
// higher; every walk follows this order).
[[nodiscard]] const std::array<FileTypeInfo, 10>& GetFileTypeTable();

// What plug-ins of the first interface revision support: every type but XPS and PRN.
inline constexpr std::uint32_t kDefaultFileTypeMask = 0xFF;

struct FileTypeEntry {
  std::u16string extension;
  std::string iconName;
  int imageIndex = -1;  // set by AssignImageIndices
};

class FileTypeList {
 public:
  // One entry per extension of every row whose bit is in mask, in table and
  // extension order. Bits outside the table are kept but select nothing.
  explicit FileTypeList(std::uint32_t mask);

  [[nodiscard]] std::uint32_t GetMask() const { return m_mask; }
  [[nodiscard]] const std::vector<FileTypeEntry>& GetEntries() const { return m_entries; }

  // Whether the extension of path (after the last dot of its file name, any
  // case) is one of the list's. False for an empty list and names without one.
  [[nodiscard]] bool IsSupported(std::string_view path) const;

  // Image index of the entry that matches path's extension; -1 when none
  // matches or none was assigned.
  [[nodiscard]] int GetImageIndex(std::string_view path) const;

  // Hands each entry's icon name to addIcon in order and records the index it
  // returns; stops at the first -1 (later entries keep -1). GUI thread only.
  void AssignImageIndices(const std::function<int(const std::string& iconName)>& addIcon);

  // Whether a regular file directly inside folder (hidden ones included; sub-
  // folders and symbolic links not) is supported. False when it cannot be read.
  [[nodiscard]] bool FolderHasSupportedFile(const std::string& folder) const;

  // The file dialog's wildcard: "Printable Files" with every pattern (when the
  // list selects anything), one entry per row, and always "All Files" last, all
  // separated by "|". Labels in the current language.
  [[nodiscard]] std::u16string BuildWildcard() const;

 private:
  [[nodiscard]] const FileTypeEntry* FindEntry(std::string_view path) const;

  std::uint32_t m_mask = 0;
  std::vector<FileTypeEntry> m_entries;
};

[[nodiscard]] std::shared_ptr<FileTypeList> MakeFileTypeList(std::uint32_t mask);

}  // namespace corvada
