// A folder's custom icon in the file manager, through GIO metadata
// ("metadata::custom-icon"). Where GVfs does not offer metadata (no GVfs, no
// session bus, a file system without it) every call does nothing and fails
// quietly.
#pragma once

#include <optional>
#include <string>

namespace corvada {

// Whether the folder's metadata can be written here at all.
[[nodiscard]] bool CanSetFolderIcon(const std::string& folder);

// The folder's custom icon as a URI; nullopt when it has none or metadata is
// not available.
[[nodiscard]] std::optional<std::string> GetFolderIcon(const std::string& folder);

// Gives the folder the icon at iconUri (an empty URI removes the custom icon).
// True when the metadata was written.
bool WriteFolderIcon(const std::string& folder, const std::string& iconUri);

// The file: URI of an absolute path; empty for a relative or empty path.
[[nodiscard]] std::string FileUriOfPath(const std::string& path);

}  // namespace corvada
