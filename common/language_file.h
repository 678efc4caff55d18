// The reader of the language file: further user-interface languages that
// arrive as one enciphered file beside the program and become the text
// table's columns 9 + k.
//
// The file is read once per instance, on first use; a missing, unreadable or
// bad file simply gives no extra language and is not tried again. Nothing is
// reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/lng_cipher.h"
#include "common/lng_table.h"
#include "common/text_table.h"

namespace corvada {

// The language file: "Corvada Hot Folder.lng" in the folder of the program's
// own file (GetModulePath, which names the launcher when the launcher started
// the program), whatever that file is called. Empty when the program's path
// is unknown.
[[nodiscard]] std::string LanguageFilePath();

// Reads, deciphers and parses one language file. None for a missing file,
// one that is not a regular file, a size outside the limits, or contents that
// do not parse to at least one language.
[[nodiscard]] std::optional<LanguageFileTable> ReadLanguageFile(const std::string& path);

// The extra languages of one language file, loaded on first use. Safe to use
// from any thread; the table never changes once loaded.
class LanguageFile : public ExtraLanguageColumns {
 public:
  explicit LanguageFile(std::string path) : m_path(std::move(path)) {}
  LanguageFile(const LanguageFile&) = delete;
  LanguageFile& operator=(const LanguageFile&) = delete;

  // Reads the file unless that happened already (whatever its outcome).
  void Load() const;

  // N, the number of usable extra languages; 0 without a usable file.
  [[nodiscard]] int ColumnCount() const override;
  // The text of column 0 to N-1 for text ids 0 to 206; none otherwise.
  [[nodiscard]] std::optional<std::u16string> ColumnText(int column, TextId id) const override;
  // ColumnText, or the English text of the id when the file has no such cell.
  [[nodiscard]] std::u16string LanguageFileText(int column, TextId id) const;

  [[nodiscard]] const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  mutable std::mutex m_lock;  // an instance lock: OnceLock never frees its mutex
  mutable std::atomic<bool> m_loaded{false};
  mutable LanguageFileTable m_table;  // written once under m_lock, before m_loaded
};

// The language file beside the program, made on first call with
// LanguageFilePath(). It lives until the process ends.
[[nodiscard]] std::shared_ptr<const LanguageFile> ProgramLanguageFile();

// Makes ProgramLanguageFile() the text table's extra languages. The program
// and the file-manager extension call it once at start, before choosing the
// language; the file itself is read on first use.
void InstallLanguageFile();

}  // namespace corvada
