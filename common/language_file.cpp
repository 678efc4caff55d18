#include "common/language_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/buffers.h"
#include "common/file_descriptor.h"
#include "common/lng_cipher.h"
#include "common/locks.h"
#include "common/paths.h"
#include "common/text.h"

namespace corvada {

namespace {

// The UTF-16LE text at the start of the bytes, up to its NUL or the end.
std::u16string TextUpToNul(const ByteBuffer& bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

OnceLock g_programFileLock;

}  // namespace

std::string LanguageFilePath() {
  // Whatever the program file is called (the launcher names itself), the
  // language file keeps the one name translators are told.
  const std::string program = GetModulePath(true);
  if (program.empty()) return {};
  std::string folder;
  SplitPath(program, &folder, nullptr, nullptr);
  return folder + WideToUtf8(std::u16string(kProgramFileName) + std::u16string(kLanguageFileExtension));
}

std::optional<LanguageFileTable> ReadLanguageFile(const std::string& path) {
  const FileDescriptor fd = OpenRegularFileForReading(path);
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (st.st_size < kMinLanguageFileSize || st.st_size >= kLanguageFileSizeLimit) return std::nullopt;

  // A file that changes size while it is read is refused.
  const auto size = static_cast<std::size_t>(st.st_size);
  std::string cipher;
  if (ReadWholeDescriptor(fd.get(), cipher, size) != ReadWholeResult::Ok || cipher.size() != size)
    return std::nullopt;

  // The extra zero bytes end the text even when the plain text has no NUL.
  const std::size_t plainSize = CipherSizeFor(size);
  ByteBuffer plain(plainSize + 4);
  if (!DecryptLanguageData(reinterpret_cast<const std::uint8_t*>(cipher.data()), size, plain.data(),
                           plainSize))
    return std::nullopt;
  std::string().swap(cipher);
  const std::u16string text = TextUpToNul(plain);
  plain.Free();
  return ParseLanguageTable(text);
}

void LanguageFile::Load() const {
  if (m_loaded.load(std::memory_order_acquire)) return;
  std::lock_guard lock(m_lock);
  if (m_loaded.load(std::memory_order_relaxed)) return;
  if (auto table = ReadLanguageFile(m_path)) m_table = std::move(*table);
  m_loaded.store(true, std::memory_order_release);
}

int LanguageFile::ColumnCount() const {
  Load();
  return m_table.columnCount;
}

std::optional<std::u16string> LanguageFile::ColumnText(int column, TextId id) const {
  Load();
  const int row = static_cast<int>(id);
  if (row < 0 || row >= kLanguageFileRows || row >= static_cast<int>(m_table.rows.size()))
    return std::nullopt;
  const auto& texts = m_table.rows[row];
  if (column < 0 || column >= m_table.columnCount || column >= static_cast<int>(texts.size()))
    return std::nullopt;
  return texts[column];
}

std::u16string LanguageFile::LanguageFileText(int column, TextId id) const {
  if (auto text = ColumnText(column, id)) return std::move(*text);
  return TranslateText(kLanguageUsEnglish, id);
}

std::shared_ptr<const LanguageFile> ProgramLanguageFile() {
  ScopedLock lock(g_programFileLock);
  // Never destroyed: detached workers may look texts up during exit.
  static auto* file =
      new std::shared_ptr<const LanguageFile>(std::make_shared<LanguageFile>(LanguageFilePath()));
  return *file;
}

void InstallLanguageFile() { SetExtraLanguageColumns(ProgramLanguageFile()); }

}  // namespace corvada
