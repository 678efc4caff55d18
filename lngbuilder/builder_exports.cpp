#include "lngbuilder/builder_exports.h"

#include <time.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/lng_cipher.h"
#include "common/lng_table.h"
#include "common/program_version.h"

namespace corvada {

namespace {

std::u16string Decimal(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Milliseconds since the system started, wrapping at 32 bits.
std::uint32_t TickCount() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

// The first line of a built file: its key is empty, so readers skip it. It
// records when the file was made and by which version of the builder.
std::u16string HeaderLine() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  std::u16string line = u"\t";
  line += Decimal(TickCount());
  line += u' ';
  line += Decimal(static_cast<std::uint64_t>(utc.tm_year + 1900)) + u"/" + Decimal(utc.tm_mon + 1) + u"/" +
          Decimal(utc.tm_mday);
  line += u' ';
  line += Decimal(utc.tm_hour) + u":" + Decimal(utc.tm_min) + u":" + Decimal(utc.tm_sec) + u"." +
          Decimal(static_cast<std::uint64_t>(millis < 0 ? 0 : millis));
  const std::string version = ProgramFileVersionText();
  line += u' ';
  line += std::u16string(version.begin(), version.end());
  // Always as long as the longest such line: a caller asks for the size and
  // then builds, and a clock that gained a digit in between must not make the
  // file outgrow the size it was told.
  const std::size_t widest = sizeof("\t4294967295 9999/12/31 23:59:59.999 ") - 1 + version.size();
  if (line.size() < widest) line.append(widest - line.size(), u' ');
  line += u'\n';
  return line;
}

}  // namespace

// The definitions carry the export attribute themselves: in the namespace they
// do not take it from the header's declarations.
extern "C" CORVADA_BUILDER_EXPORT bool Flingprint(unsigned char* output, uint32_t* size,
                                                  const char16_t* const* pieces, const int* flag,
                                                  FlingprintCallback callback) {
  if (!size || !pieces || !pieces[0] || !flag || !callback || *flag == 0) return false;

  std::u16string plain;
  for (const char16_t* const* piece = pieces; *piece; ++piece) plain += *piece;
  const auto table = ParseLanguageTable(plain);
  if (!table) return false;

  const std::u16string text = FormatLanguageTable(*table, HeaderLine());
  std::vector<std::uint8_t> bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);  // the terminating NUL character
  bytes.push_back(0);

  const std::size_t required = CipherSizeFor(bytes.size());
  if (required > std::numeric_limits<std::uint32_t>::max()) return false;
  const std::size_t capacity = *size;
  *size = static_cast<std::uint32_t>(required);
  if (required >= static_cast<std::size_t>(kLanguageFileSizeLimit)) return false;
  if (capacity < required) return false;
  if (!output) return true;
  std::memset(output, 0, required);
  return EncipherLanguageFile(bytes.data(), bytes.size(), output, required);
}

extern "C" CORVADA_BUILDER_EXPORT int GetLngFileName(char16_t* buffer, size_t count) {
  std::u16string name(kProgramFileName);
  name += kLanguageFileExtension;
  if (buffer) {
    if (count > name.size())
      std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    else if (count > 0)
      buffer[0] = u'\0';
  }
  return static_cast<int>(name.size());
}

}  // namespace corvada
