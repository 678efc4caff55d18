// XRC documents and pictures compiled into the program.
//
// The build embeds every file that resources/resources.manifest lists, each in
// a named set ("dialogs", "bitmaps", "about"). Registering a set puts its files
// into wxWidgets' in-memory file system, where XRC documents find each other's
// pictures by relative name ("memory:XRC/RD31" refers to "RD1" as
// "memory:XRC/RD1"). Loading the documents into the XRC store is the control
// library's step (controls/xrc_resources.h); this part needs wxBase only.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvada {

struct EmbeddedFile {
  const char* set;
  const char* name;      // name in the memory file system, "XRC/RD1"
  const char* mimeType;  // "image/png" or "text/xml"
  const unsigned char* data;
  std::size_t size;
};

// Memory file-system URL prefix of every registered file.
inline constexpr std::string_view kMemoryFsPrefix = "memory:";

// Every embedded file, in manifest order.
[[nodiscard]] std::span<const EmbeddedFile> GetEmbeddedFiles();

// Puts every file of set into the memory file system in manifest order,
// installing the memory file-system handler first when none answers. Files
// already there are left as they are, so a second call changes nothing.
// Returns the "memory:" URLs of the set's XRC documents in manifest order;
// empty for an unknown set.
std::vector<std::string> RegisterEmbeddedFiles(std::string_view set);

// Adds text under name to the memory file system, replacing a file of that
// name.
void XrcResourceInitHelper(const std::string& name, const std::string& text);

// Whether the memory file system holds a file of that name.
[[nodiscard]] bool IsMemoryFileRegistered(const std::string& name);

}  // namespace corvada
