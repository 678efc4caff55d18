// File versions of the program and its plug-ins.
//
// A binary carries its version as a fixed 52-byte record in an ELF section
// named ".fileversion", placed there by QV_FILE_VERSION in one of its sources.
// GetFileVersion reads it from the file's bytes, so a plug-in's version can
// be checked without loading it.
#pragma once

#include <cstdint>
#include <string>

namespace corvada {

// The fixed version record (the layout of a Windows VS_FIXEDFILEINFO), in the
// byte order of the binary that carries it.
struct QvFixedFileInfo {
  std::uint32_t signature;  // kFileVersionSignature
  std::uint32_t structVersion;
  std::uint32_t fileVersionMs;  // major << 16 | minor
  std::uint32_t fileVersionLs;  // build << 16 | revision
  std::uint32_t productVersionMs;
  std::uint32_t productVersionLs;
  std::uint32_t fileFlagsMask;
  std::uint32_t fileFlags;
  std::uint32_t fileOs;
  std::uint32_t fileType;
  std::uint32_t fileSubtype;
  std::uint32_t fileDateMs;
  std::uint32_t fileDateLs;
};
static_assert(sizeof(QvFixedFileInfo) == 52, "the version record is 52 bytes");

inline constexpr std::uint32_t kFileVersionSignature = 0xFEEF04BD;
inline constexpr std::uint32_t kFileVersionStructVersion = 0x00010000;

// Places the version record of the binary being linked. Use it once per
// program or shared object, at namespace scope: a second use in the same link
// fails with a duplicate symbol. The record is hidden from the dynamic symbol
// table and kept even though nothing refers to it. It names the project's
// types in full, so that binaries outside namespace corvada can use it too.
#define QV_FILE_VERSION(major, minor, build, revision)                                                     \
  extern "C" __attribute__((section(".fileversion"), used, aligned(4), visibility("hidden")))              \
  const ::corvada::QvFixedFileInfo qv_file_version_record = {                                              \
      ::corvada::kFileVersionSignature,                                                                    \
      ::corvada::kFileVersionStructVersion,                                                                \
      (static_cast<std::uint32_t>(major) & 0xFFFFu) << 16 | (static_cast<std::uint32_t>(minor) & 0xFFFFu), \
      (static_cast<std::uint32_t>(build) & 0xFFFFu) << 16 |                                                \
          (static_cast<std::uint32_t>(revision) & 0xFFFFu),                                                \
      (static_cast<std::uint32_t>(major) & 0xFFFFu) << 16 | (static_cast<std::uint32_t>(minor) & 0xFFFFu), \
      (static_cast<std::uint32_t>(build) & 0xFFFFu) << 16 |                                                \
          (static_cast<std::uint32_t>(revision) & 0xFFFFu),                                                \
      0,                                                                                                   \
      0,                                                                                                   \
      0,                                                                                                   \
      0,                                                                                                   \
      0,                                                                                                   \
      0,                                                                                                   \
      0}

struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t build = 0;
  std::uint16_t revision = 0;

  bool operator==(const FileVersion&) const = default;
  // Compares major, minor, build and revision in that order: true when the
  // first part that differs is greater here. Equal versions give false.
  [[nodiscard]] bool IsNewerThan(const FileVersion& other) const;
};

// Reads the file version of a binary without loading it. Fails for an empty
// path, a path that is not a regular file, a file that is not ELF or is
// damaged, and a file without a well-formed record (exactly 52 bytes with the
// signature).
[[nodiscard]] bool GetFileVersion(const std::string& path, FileVersion& out);

}  // namespace corvada
