// The generic PJL plug-in: what it stores, describes and sends, free of any
// GUI code so that it runs headless.
//
// Driver data is an 8-byte settings block: the bytes "CGP1", the number of
// copies (16-bit little-endian, 1 to 999), a flag byte (bit 0: put the
// document's name in the job) and a zero byte.
//
// Job data wraps the file in a PJL job: the header (universal exit, @PJL JOB
// with the document's name when asked for, @PJL SET COPIES) goes before the
// whole file, and a footer (@PJL EOJ, universal exit) follows in a second pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvada {

struct GenericPjlSettings {
  std::uint16_t copies = 1;
  bool sendDocumentName = true;

  bool operator==(const GenericPjlSettings&) const = default;
};

inline constexpr std::size_t kGenericPjlSettingsSize = 8;
inline constexpr std::uint16_t kGenericPjlMaxCopies = 999;
// Every one of the ten file types.
inline constexpr std::uint32_t kGenericPjlFileTypes = 0x3FF;
// Longest document name put in a job, in bytes.
inline constexpr std::size_t kGenericPjlMaxJobName = 80;

// The settings of a block, or nothing when it is not one of ours (wrong size
// or tag) or holds copies outside 1..999.
std::optional<GenericPjlSettings> DecodeGenericPjlSettings(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> EncodeGenericPjlSettings(const GenericPjlSettings& settings);

// The feature text: "JSIV=10", then "Copies" and "Document name" with their
// values, keys and values as upper-case hex of their UTF-8 bytes.
std::u16string MakeGenericPjlFeatureText(const GenericPjlSettings& settings);

// The document name as it goes into @PJL JOB NAME: printable ASCII only
// (others become '_', a quote becomes '\''), at most kGenericPjlMaxJobName bytes.
std::string MakeGenericPjlJobName(std::u16string_view documentName);

// The job header and footer.
std::string MakeGenericPjlHeader(const GenericPjlSettings& settings, std::u16string_view documentName);
std::string MakeGenericPjlFooter();

// The model names the plug-in serves, in the order it answers them:
// "Generic PJL Printer", "Generic PCL Printer with PJL",
// "Generic PostScript Printer with PJL".
const std::vector<std::u16string>& GenericPjlModelNames();
// The names as the interface carries them: UTF-16LE, each ended by NUL, the
// list ended by an empty name.
std::vector<std::uint8_t> EncodeGenericPjlModelNames();

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string GenericPjlUtf8(std::u16string_view text);

}  // namespace corvada
